// The page's way to the simulator: requests with the token when one is
// needed (asked once, kept for the browser's session), and the event
// stream read with fetch, which, unlike EventSource, can send it.

const TOKEN_KEY = "krvsim-token";

// A page opened as http://HOST:PORT/#token=TOKEN keeps the token and takes
// it out of the address: what follows '#' is never sent, nor kept in the
// history once taken.
const given = new URLSearchParams(location.hash.slice(1)).get("token");
if (given) {
  sessionStorage.setItem(TOKEN_KEY, given);
  history.replaceState(null, "", location.pathname + location.search);
}

export class Api {
  // `askToken(wrong)` asks the user for the token: a promise of the text,
  // or null when the user would rather not.
  constructor(askToken) {
    this.askToken = askToken;
    this.asking = null;
  }

  headers(extra = {}) {
    const token = sessionStorage.getItem(TOKEN_KEY);
    return token ? { ...extra, Authorization: `Bearer ${token}` } : extra;
  }

  // One request; asks for the token on 401 and tries again with it.
  async fetch(path, options = {}) {
    for (let wrong = false; ; wrong = true) {
      const answer = await fetch(path, { ...options, headers: this.headers(options.headers) });
      if (answer.status !== 401) return answer;
      if (!(await this.token(wrong || sessionStorage.getItem(TOKEN_KEY) !== null))) return answer;
    }
  }

  // Several requests that meet a 401 at once ask once.
  token(wrong) {
    if (!this.asking) {
      this.asking = this.askToken(wrong).then((given) => {
        this.asking = null;
        if (!given) return false;
        sessionStorage.setItem(TOKEN_KEY, given.trim());
        return true;
      });
    }
    return this.asking;
  }

  async json(path, options = {}) {
    const answer = await this.fetch(path, options);
    const body = await answer.json();
    return { status: answer.status, body };
  }

  post(path, body = {}) {
    return this.json(path, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
  }

  // Reads the Server-Sent Events at `path` until the stream ends or fails;
  // `onEvent(name, data)` for each. Resolves when it has ended.
  async stream(path, onEvent, onOpen) {
    const answer = await this.fetch(path, { cache: "no-store" });
    if (!answer.ok || !answer.body) throw new Error(`events: ${answer.status}`);
    onOpen();
    const reader = answer.body.pipeThrough(new TextDecoderStream()).getReader();
    let pending = "";
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return;
      pending += value;
      let end;
      while ((end = pending.indexOf("\n\n")) >= 0) {
        const block = pending.slice(0, end);
        pending = pending.slice(end + 2);
        let name = "message";
        const data = [];
        for (const line of block.split("\n")) {
          if (line.startsWith("event: ")) name = line.slice(7);
          else if (line.startsWith("data: ")) data.push(line.slice(6));
        }
        if (data.length) onEvent(name, JSON.parse(data.join("\n")));
      }
    }
  }
}
