// Runs in the shell's isolated world on the application's own origin only:
// carries the page's bridge requests to the shell and its answers back.
(() => {
  const shell = window.webkit.messageHandlers.kelvra;

  const answer = (detail) => document.dispatchEvent(
      new CustomEvent('kelvra-bridge-reply', {detail: JSON.stringify(detail)}));

  document.addEventListener('kelvra-bridge-request', async (event) => {
    let request;
    try {
      request = JSON.parse(event.detail);
    } catch {
      return;
    }
    if (typeof request !== 'object' || request === null) return;
    const {id, op} = request;
    const args = typeof request.args === 'object' && request.args !== null ? request.args : {};
    try {
      const value = await shell.postMessage({op: String(op), args});
      answer({id, ok: true, value});
    } catch (error) {
      answer({id, ok: false, error: String(error?.message ?? error)});
    }
  });
})();
