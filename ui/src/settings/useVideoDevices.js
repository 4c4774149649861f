// The cameras the web view can see, for the two camera lists of the Settings
// screen.
import { useEffect, useState } from 'react';

// Camera entries from a device list: video inputs in the order listed; a
// camera without a label (no camera permission yet) is named by its position.
// `deviceLabel` is the label as the web view gives it (empty for those).
export function cameraEntries(devices) {
  return devices
    .filter((d) => d.kind === 'videoinput')
    .map((d, i) => ({ deviceId: d.deviceId, label: d.label || `กล้อง ${i + 1}`, deviceLabel: d.label }));
}

// Opens any camera once and stops it at once, so the web view asks for (and
// remembers) camera access; device labels are empty without it. Then lists
// the cameras. Failures leave the list empty; a list that arrives after the
// screen is gone is dropped.
export function useVideoDevices() {
  const [cameras, setCameras] = useState([]);
  useEffect(() => {
    let cancelled = false;
    const media = typeof navigator !== 'undefined' ? navigator.mediaDevices : undefined;
    if (!media) return undefined;
    (async () => {
      try {
        const stream = await media.getUserMedia({ video: true });
        stream.getTracks().forEach((track) => track.stop());
      } catch {
        // no camera, or access refused: the list still comes, maybe without labels
      }
      try {
        const devices = await media.enumerateDevices();
        if (!cancelled) setCameras(cameraEntries(devices));
      } catch {
        // nothing listed: only the default camera entry remains
      }
    })();
    return () => { cancelled = true; };
  }, []);
  return cameras;
}
