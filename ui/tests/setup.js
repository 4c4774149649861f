import { afterEach } from 'vitest';
import { cleanup } from '@testing-library/react';

afterEach(() => {
  if (typeof window === 'undefined') return; // node-environment files (the build test)
  cleanup();
  window.localStorage.clear();
});
