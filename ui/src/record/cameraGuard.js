// Everything the Record screen watches of the recording camera during one
// recording, behind three calls for the session: begin() before the camera
// opens, see(frame) for each of its frames, watch(handle) once it records,
// and end(), which answers what the row keeps: { cutShort, badPictureSec }.
import { watchCameraTrack } from './cameraLoss.js';
import { createPictureWatch } from './pictureWatch.js';

// onLost(): the camera went away; onPicture(fault): 'dark', 'frozen' or null.
export function createCameraGuard({ onLost, onPicture, makeWatch = createPictureWatch, watchTrack = watchCameraTrack }) {
  let picture = null;
  let endTrackWatch = null;
  let cutShort = false;

  const end = () => {
    endTrackWatch?.();
    endTrackWatch = null;
    if (!picture) return { cutShort: false, badPictureSec: 0 };
    picture.stop();
    const marks = { cutShort, badPictureSec: Math.ceil(picture.faultMs() / 1000) };
    if (picture.fault) onPicture(null);
    picture = null;
    return marks;
  };

  return {
    begin() {
      end();
      cutShort = false;
      picture = makeWatch({ onChange: onPicture });
    },
    see(frame) {
      picture?.see(frame);
    },
    // The recording runs: its camera's track is watched and so is the clock.
    watch(handle) {
      picture?.startTimer();
      const track = handle.cameraTrack;
      if (!track) return;
      endTrackWatch = watchTrack(track, () => {
        cutShort = true;
        onLost();
      });
    },
    end,
  };
}
