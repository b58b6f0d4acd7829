// Runs in the shell's isolated world on every page of the window: a click on
// a link that would open an outside address in a new window is cancelled and
// handed to the shell's "open" operation, which the shell refuses. So such a
// click opens nothing and the page stays where it is.
(() => {
  const OUTSIDE = ['http://', 'https://', 'mailto:', 'tel:'];
  const shell = window.webkit.messageHandlers.kelvra;

  document.addEventListener(
      'click',
      (event) => {
        const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
        if (!link || link.target !== '_blank') return;
        const url = link.href;
        if (!OUTSIDE.some((prefix) => url.startsWith(prefix))) return;
        event.preventDefault();
        shell.postMessage({op: 'open', args: {url}}).catch(() => {});
      },
      true,
  );
})();
