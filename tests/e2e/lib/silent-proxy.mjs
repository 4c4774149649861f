// A TCP proxy on 127.0.0.1 in front of a test server that can go silent the
// way a switched-off NAS or a hung server process does: connections are
// still accepted and what is sent is taken and held, but nothing ever comes
// back. Told to answer again, it drops what it held (those links are dead,
// as after a real outage) and forwards new connections as before.
import { connect, createServer } from 'node:net';

export async function startSilentProxy(targetPort) {
  let silent = false;
  const sockets = new Set();
  const track = (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
    socket.on('error', () => {});
  };
  const server = createServer((client) => {
    track(client);
    if (silent) {
      client.on('data', () => {});
      return;
    }
    const upstream = connect(targetPort, '127.0.0.1');
    track(upstream);
    const forward = (from, to) => from.on('data', (bytes) => { if (!silent) to.write(bytes); });
    forward(client, upstream);
    forward(upstream, client);
    client.on('close', () => upstream.destroy());
    upstream.on('close', () => client.destroy());
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    port,
    // The same server's address through the proxy.
    uriFor: (uri) => uri.replace(`:${targetPort}/`, `:${port}/`),
    goSilent() { silent = true; },
    answerAgain() {
      silent = false;
      for (const socket of sockets) socket.destroy();
    },
    stop() {
      for (const socket of sockets) socket.destroy();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}
