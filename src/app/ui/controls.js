// Binds the markup's controls to what they do: each view binds the controls
// it owns when the page starts, by id or by data-action name.

// Adds the listener to every element the selector names; the listener gets
// the event and the element it was bound to.
export function bindControls(selector, type, listener) {
  for (const element of document.querySelectorAll(selector)) {
    element.addEventListener(type, (event) => listener(event, element));
  }
}
