// A page holding only the update section and the toasts, for the browser test
// of UpdateCard until a screen of the application shows it.
import { createRoot } from 'react-dom/client';
import ToastHost from '../../src/ToastHost.jsx';
import UpdateCard from '../../src/update/UpdateCard.jsx';
import '../../src/styles.css';

createRoot(document.getElementById('root')).render(
  <>
    <ToastHost />
    <main className="content">
      <UpdateCard />
    </main>
  </>,
);
