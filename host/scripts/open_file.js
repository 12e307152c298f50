// Hands a file opened from outside the window to the page, as the event "quorvex:open-file"
// whose detail is the file's path. Evaluated by the host, in a script world of its own, as a
// function of (path) once the page has loaded. The page's listener acknowledges the event by
// cancelling it; until one does (the editor mounts a moment after the load), it is sent again.
(path) =>
  new Promise((resolve) => {
    let tries = 0;
    const send = () => {
      const event = new CustomEvent("quorvex:open-file", { detail: path, cancelable: true });
      const taken = !window.dispatchEvent(event);
      if (taken || ++tries >= 200) resolve(taken);
      else setTimeout(send, 50);
    };
    send();
  })
