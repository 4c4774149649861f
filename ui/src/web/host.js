// The web variant's door to its program (velkor-web): the same calls as the
// desktop bridge (host.js), over HTTP to the program's own origin. A call
// answered 401 (no session, or an expired one) tells the page to show the
// sign-in again.
export const SIGNED_OUT_EVENT = 'velkor-signed-out';

export function isHosted() {
  return false;
}

function signedOut() {
  window.dispatchEvent(new CustomEvent(SIGNED_OUT_EVENT));
}

// POSTs JSON to `path`; resolves with the parsed answer, rejects with the
// program's error text.
export async function postJson(path, body) {
  let response;
  try {
    response = await fetch(path, {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Content-Type': 'application/json' },
      body,
    });
  } catch (err) {
    throw `ติดต่อเครื่องที่เก็บประวัติไม่ได้: ${err.message}`;
  }
  return answerOf(response);
}

export async function answerOf(response) {
  const answer = await response.json().catch(() => null);
  if (response.status === 401) signedOut();
  if (!response.ok) throw (answer && answer.error) || `HTTP ${response.status}`;
  return answer;
}

// The evidence ZIP is made by the program in a folder of its own and then
// downloaded by the browser; the answer is the desktop's report, with the
// file's name as its path.
async function exportZipAndDownload(argsJson) {
  const report = await postJson('/api/export', argsJson);
  const link = document.createElement('a');
  link.href = report.download;
  link.download = report.file_name;
  link.rel = 'noopener';
  document.body.appendChild(link);
  link.click();
  link.remove();
  return { ...report, path: report.file_name };
}

export function invokeCommand(name, argsJson) {
  if (name === 'export_evidence_zip_checked') return exportZipAndDownload(argsJson);
  return postJson(`/api/command/${encodeURIComponent(name)}`, argsJson);
}

export function callHost(method) {
  return Promise.reject(`หน้าเว็บไม่มี ${method}`);
}

export function callHostWithEvents(method) {
  return callHost(method);
}

export function invokeCommandWithByteArray(name) {
  return Promise.reject(`คำสั่ง ${name} ใช้ผ่านหน้าเว็บไม่ได้`);
}
