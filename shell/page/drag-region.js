// Runs in the shell's isolated world on the application's own origin only:
// a primary-button press on or inside an element marked data-kelvra-drag asks
// the shell to move the window. The shell pairs the request with the real
// press it saw, so the page cannot start a drag without one.
(() => {
  const shell = window.webkit.messageHandlers.kelvra;

  document.addEventListener(
      'mousedown',
      (event) => {
        if (!event.isTrusted || event.button !== 0) return;
        const target = event.target instanceof Element ? event.target : event.target?.parentElement;
        if (!target?.closest('[data-kelvra-drag]')) return;
        // A control inside the band (the full-screen button) is pressed, not dragged.
        if (target.closest('button, a[href], input, select, textarea, [role="button"]')) return;
        event.preventDefault();
        shell.postMessage({op: 'drag', args: {x: event.clientX, y: event.clientY}}).catch(() => {});
      },
      true,
  );
})();
