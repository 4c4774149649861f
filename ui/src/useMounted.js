// Answers that arrive after a component is gone are dropped: `mounted()` tells
// whether it is still on screen. The function is the same on every render.
import { useCallback, useEffect, useRef } from 'react';

export function useMounted() {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true; // again after StrictMode's trial unmount
    return () => { mounted.current = false; };
  }, []);
  return useCallback(() => mounted.current, []);
}
