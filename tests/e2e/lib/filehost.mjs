// A local stand-in for the outside file host on loopback, honouring its API: X-API-Key on every
// request, chunked uploads (POST /api/init, /api/upload/chunk, /api/merge) and the link lookup
// (GET /api.html?mod=file&act=api-discuz-access-links). Stored files can be read back.
import http from 'node:http';

function envelope(success, message, data = {}) {
  return JSON.stringify({ success, message, error_code: success ? 0 : 1, data });
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const parts = [];
    req.on('data', (d) => parts.push(d));
    req.on('end', () => resolve(Buffer.concat(parts)));
    req.on('error', reject);
  });
}

// Fields and files of a multipart body.
function parseMultipart(body, contentType) {
  const boundary = /boundary=("?)([^";]+)\1/.exec(contentType || '')?.[2];
  const out = { fields: {}, files: {} };
  if (!boundary) return out;
  const delimiter = Buffer.from(`--${boundary}`);
  let at = body.indexOf(delimiter);
  while (at >= 0) {
    const start = at + delimiter.length;
    if (body.slice(start, start + 2).toString() === '--') break;
    const next = body.indexOf(delimiter, start);
    if (next < 0) break;
    const part = body.slice(start + 2, next - 2);
    const headerEnd = part.indexOf('\r\n\r\n');
    const headers = part.slice(0, headerEnd).toString();
    const content = part.slice(headerEnd + 4);
    const name = /name="([^"]*)"/.exec(headers)?.[1];
    const filename = /filename="([^"]*)"/.exec(headers)?.[1];
    const type = /content-type:\s*([^\r\n]+)/i.exec(headers)?.[1];
    if (filename !== undefined) out.files[name] = { filename, type, data: content };
    else out.fields[name] = content.toString();
    at = next;
  }
  return out;
}

export async function startFileHost(apiKey = 'e2e-file-host-key') {
  const tasks = new Map();
  const files = new Map();
  let serial = 100;
  let baseURL = '';
  const fileData = (id, f) => ({
    file_id: Number(id), filename: f.filename, size: f.data.length,
    external_link: `${baseURL}/api.html?act=file-download&id=${id}`,
    file_view_url: `${baseURL}/f/s${id}/`, is_image: /\.(png|jpe?g|gif|webp)$/i.test(f.filename),
  });

  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, 'http://host');
    const body = await readBody(req);
    const answer = (text) => { res.writeHead(200, { 'Content-Type': 'application/json' }); res.end(text); };
    if (req.headers['x-api-key'] !== apiKey) return answer(envelope(false, 'invalid api key'));
    if (req.method === 'POST' && url.pathname === '/api/init') {
      const o = JSON.parse(body.toString() || '{}');
      if (typeof o.filename !== 'string' || !Number.isInteger(o.size)) return answer(envelope(false, 'bad init'));
      const taskID = `task-${++serial}`;
      tasks.set(taskID, { filename: o.filename, size: o.size, chunks: new Map() });
      // Small files in tiny chunks, large ones in chunks above the server's default body cap.
      return answer(envelope(true, '', { task_id: taskID, chunk_size: o.size > 1048576 ? 2097152 : 4 }));
    }
    if (req.method === 'POST' && url.pathname === '/api/upload/chunk') {
      const form = parseMultipart(body, req.headers['content-type']);
      const task = tasks.get(form.fields.task_id);
      const chunk = form.files.chunk;
      if (!task || !chunk || chunk.filename !== 'chunk' || form.fields.chunk_index === undefined) {
        return answer(envelope(false, 'bad chunk'));
      }
      task.chunks.set(Number(form.fields.chunk_index), chunk.data);
      return answer(envelope(true, ''));
    }
    if (req.method === 'POST' && url.pathname === '/api/merge') {
      const o = JSON.parse(body.toString() || '{}');
      const task = tasks.get(o.task_id);
      if (!task) return answer(envelope(false, 'unknown task'));
      const ordered = [...task.chunks.keys()].sort((a, b) => a - b).map((k) => task.chunks.get(k));
      const data = Buffer.concat(ordered);
      if (data.length !== task.size) return answer(envelope(false, 'size mismatch'));
      tasks.delete(o.task_id);
      const id = String(++serial);
      files.set(id, { filename: task.filename, data });
      return answer(envelope(true, '', fileData(id, files.get(id))));
    }
    if (req.method === 'GET' && url.pathname === '/api.html' && url.searchParams.get('act') === 'api-discuz-access-links') {
      const id = url.searchParams.get('file_id');
      if (!files.has(id)) return answer(envelope(false, 'file not found'));
      return answer(envelope(true, '', {
        file_id: id, detail_slug: `s${id}`, direct_link: `${baseURL}/directlink/s${id}`,
        external_link: `${baseURL}/api.html?act=file-download&id=${id}`,
      }));
    }
    res.writeHead(404, { 'Content-Type': 'application/json' });
    res.end(envelope(false, 'not found'));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  baseURL = `http://127.0.0.1:${server.address().port}`;
  return {
    baseURL,
    apiKey,
    files,
    stop: () => new Promise((resolve) => server.close(resolve)),
  };
}
