// The root's settings and the user's saves of them. Commands run one at a
// time in the core, so a save can answer late (behind a transcoding or an
// export). `newest` is what the user last saved, answered or not: a Settings
// screen opened meanwhile starts from it, so it never shows older values as
// edits or writes them back. The rest of the page keeps `settings`, the
// values the core has confirmed.
import { useCallback, useRef, useState } from 'react';
import { saveSettings } from '../api.js';

export function useSettingsSaves(initial) {
  const [settings, setSettings] = useState(initial);
  const [inFlight, setInFlight] = useState(null); // { values, seq } of the newest save not yet answered
  const sent = useRef(0);
  const applied = useRef(0);

  // Resolves once the core has the values and the root holds them.
  const save = useCallback((values) => {
    const seq = ++sent.current;
    setInFlight({ values, seq });
    const answered = () => setInFlight((f) => (f && f.seq === seq ? null : f));
    return saveSettings(values).then(
      () => {
        // An older save answering after a newer one must not replace it.
        if (seq > applied.current) {
          applied.current = seq;
          setSettings(values);
        }
        answered();
      },
      (err) => {
        answered();
        throw err;
      },
    );
  }, []);

  return { settings, setSettings, newest: inFlight ? inFlight.values : settings, save };
}
