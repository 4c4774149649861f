// One browser of web_load_bench.mjs, in a thread of its own with its own
// connections, as a phone on the shop's network is: either it searches (a
// search, then 0.5 to 2 s of reading, again) or it plays a clip (range
// requests at a 3 Mbit/s clip's pace, seeking now and then), until the bench
// says stop; then it hands back what it measured. Like a browser, it first
// opens the page (its connection, TLS handshake included, and the session
// check the page makes), which is timed on its own: the searches the owner
// then makes go over that connection.
import { Agent, request } from 'node:https';
import { parentPort, workerData } from 'node:worker_threads';

const { base, cookie, role, who, rows, clipId, clipSize } = workerData;
const agent = new Agent({ keepAlive: true, maxSockets: 6, rejectUnauthorized: false });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const now = () => performance.timeOrigin + performance.now(); // comparable across threads
let running = true;
parentPort.on('message', (m) => { if (m === 'stop') running = false; });

function http(method, path, { body, headers = {} } = {}) {
  return new Promise((resolve, reject) => {
    const req = request(new URL(path, base), {
      method, agent, headers: { ...headers, Cookie: cookie, ...(body ? { 'Content-Type': 'application/json' } : {}) },
    }, (res) => {
      let bytes = 0;
      res.on('data', (d) => { bytes += d.length; });
      res.on('end', () => resolve({ status: res.statusCode, bytes }));
    });
    req.on('error', reject);
    if (body) req.write(body);
    req.end();
  });
}

// Searches of three kinds, as an owner makes them: part of an order
// number, one day, and the newest rows (the list as it opens).
function nextSearch(i) {
  const kind = i % 10 < 7 ? 'order' : i % 10 < 9 ? 'day' : 'newest';
  const n = Math.floor(Math.random() * rows);
  if (kind === 'order') {
    const shape = n % 3;
    const query = shape === 0 ? `SO-${String(n).padStart(7, '0').slice(0, 5)}` : shape === 1 ? `TH${String(n * 7919).slice(0, 6)}` : `${n % 977}-SHOP`;
    return { kind, body: { query, dateFrom: '', dateTo: '' } };
  }
  if (kind === 'day') {
    const day = new Date(Date.UTC(2025, 11, 1) + Math.floor(Math.random() * 300) * 86400000).toISOString().slice(0, 10);
    return { kind, body: { query: '', dateFrom: day, dateTo: day } };
  }
  return { kind, body: { query: '', dateFrom: '', dateTo: '' } };
}

async function search() {
  const searches = [];
  let i = who;
  while (running) {
    const { kind, body } = nextSearch(i++);
    const t0 = now();
    // A kept-alive socket the server closed meanwhile counts as a failure.
    const res = await http('POST', '/api/command/search_history', { body: JSON.stringify(body) }).catch(() => ({ status: 0 }));
    searches.push({ kind, query: body.query || `${body.dateFrom}..${body.dateTo}`, at: t0, ms: now() - t0, ok: res.status === 200 });
    await sleep(500 + Math.random() * 1500);
  }
  return { searches };
}

async function play() {
  const played = { bytes: 0, requests: 0, failures: 0 };
  const chunk = 512 * 1024;
  const pace = (chunk * 8) / 3e6 * 1000; // a 3 Mbit/s clip's 512 KiB
  let offset = 0;
  let n = 0;
  while (running) {
    if (++n % 10 === 0) offset = Math.floor(Math.random() * clipSize * 0.9); // a seek
    const end = Math.min(offset + chunk, clipSize) - 1;
    const res = await http('GET', `/api/clip?station=&id=${clipId}`, { headers: { Range: `bytes=${offset}-${end}` } })
      .catch(() => ({ status: 0, bytes: 0 }));
    played.requests++;
    if (res.status !== 206) played.failures++;
    played.bytes += res.bytes;
    offset = end + 1 >= clipSize ? 0 : end + 1;
    await sleep(pace);
  }
  return { played };
}

async function openPage() {
  const t0 = now();
  for (const path of ['/', '/api/session']) {
    const res = await http('GET', path).catch(() => ({ status: 0 }));
    if (res.status !== 200) return { opened: now() - t0, openFailed: true };
  }
  return { opened: now() - t0 };
}

const page = await openPage();
parentPort.postMessage({ ...page, ...(await (role === 'search' ? search() : play())) });
agent.destroy();
parentPort.close(); // the thread ends with nothing left to wait for
