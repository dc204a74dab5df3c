// A small W3C WebDriver client over fetch: just what the end-to-end tests use.
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

export class WebDriverError extends Error {
  constructor(status, value) {
    super(`${value?.error ?? status}: ${value?.message ?? ""}`.trim());
    this.status = status;
    this.code = value?.error;
  }
}

export async function request(base, method, path, body) {
  const res = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  const parsed = text ? JSON.parse(text) : {};
  if (!res.ok) throw new WebDriverError(res.status, parsed.value);
  return parsed.value;
}

export class Element {
  constructor(session, id) {
    this.session = session;
    this.id = id;
  }
  get ref() {
    return { [ELEMENT]: this.id };
  }
  text() {
    return this.session.call("GET", `/element/${this.id}/text`);
  }
  click() {
    return this.session.call("POST", `/element/${this.id}/click`, {});
  }
  attribute(name) {
    return this.session.call("GET", `/element/${this.id}/attribute/${encodeURIComponent(name)}`);
  }
  css(property) {
    return this.session.call("GET", `/element/${this.id}/css/${encodeURIComponent(property)}`);
  }
  async find(selector) {
    const v = await this.session.call("POST", `/element/${this.id}/element`, { using: "css selector", value: selector });
    return new Element(this.session, v[ELEMENT]);
  }
}

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  static async create(base, capabilities) {
    const v = await request(base, "POST", "/session", { capabilities: { alwaysMatch: capabilities } });
    return new Session(base, v.sessionId);
  }

  call(method, path, body) {
    return request(this.base, method, `/session/${this.id}${path}`, body);
  }

  url() {
    return this.call("GET", "/url");
  }
  title() {
    return this.call("GET", "/title");
  }
  navigate(url) {
    return this.call("POST", "/url", { url });
  }
  windowHandles() {
    return this.call("GET", "/window/handles");
  }

  // Runs `script` (a function body) in the page; a returned Promise is awaited.
  execute(script, ...args) {
    return this.call("POST", "/execute/sync", { script, args });
  }

  async find(selector) {
    const v = await this.call("POST", "/element", { using: "css selector", value: selector });
    return new Element(this, v[ELEMENT]);
  }
  async findAll(selector) {
    const list = await this.call("POST", "/elements", { using: "css selector", value: selector });
    return list.map((v) => new Element(this, v[ELEMENT]));
  }

  // Base64 PNG of the page.
  screenshot() {
    return this.call("GET", "/screenshot");
  }

  delete() {
    return request(this.base, "DELETE", `/session/${this.id}`);
  }
}
