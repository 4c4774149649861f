// Whether the window is as narrow as a phone held upright, following the
// window as it turns or is resized. The same width as the phone rules of
// web.css.
import { useEffect, useState } from 'react';

export const PHONE_WIDTH_QUERY = '(max-width: 600px)';

function phoneNow() {
  return typeof window.matchMedia === 'function' && window.matchMedia(PHONE_WIDTH_QUERY).matches;
}

export function usePhoneWidth() {
  const [phone, setPhone] = useState(phoneNow);
  useEffect(() => {
    if (typeof window.matchMedia !== 'function') return undefined;
    const query = window.matchMedia(PHONE_WIDTH_QUERY);
    const onChange = () => setPhone(query.matches);
    query.addEventListener('change', onChange);
    onChange();
    return () => query.removeEventListener('change', onChange);
  }, []);
  return phone;
}
