import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import App from './App.jsx';
import { prepareSharedReader } from './record/scan/sharedReader.js';
import './styles.css';

// The barcode reader starts with the page, so camera mode is ready at once.
prepareSharedReader();

createRoot(document.getElementById('root')).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
