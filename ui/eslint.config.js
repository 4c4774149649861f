// Lint of the page and its tests: ESLint's recommended rules and React's
// rules of hooks. `npm run lint`; run by `make test` as the page_lint test.
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';

export default [
  { ignores: ['dist/', 'dist-web/', 'node_modules/'] },
  js.configs.recommended,
  {
    files: ['**/*.{js,jsx,mjs}'],
    languageOptions: {
      ecmaVersion: 'latest',
      sourceType: 'module',
      parserOptions: { ecmaFeatures: { jsx: true } },
      globals: { ...globals.browser },
    },
    plugins: { 'react-hooks': reactHooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'warn',
      // A catch that only drops the failure says so in a comment or with `catch {}`.
      'no-empty': ['error', { allowEmptyCatch: true }],
    },
  },
  {
    // Build configuration, benchmarks and the scripts that drive a browser run in Node.
    files: ['vite.config.js', 'eslint.config.js', 'bench/**', 'tests/**/*.mjs', 'tests/screenshot/**'],
    languageOptions: { globals: { ...globals.node } },
  },
];
