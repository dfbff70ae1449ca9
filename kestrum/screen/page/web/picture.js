// The windows of an answer made whole again: the host gives each window either whole or as
// its changes from the picture the page holds (the members of the form and of each control
// that are set anew or gone, and a list's rows, where a row the page holds unchanged is
// given by its index alone). No drawing here: the page draws the whole pictures as ever.

function setMembers(target, change) {
  if (!change) return;
  for (const key of change.gone || []) delete target[key];
  Object.assign(target, change.set || {});
}

function controlsById(controls, found = new Map()) {
  for (const control of controls) {
    found.set(control.id, control);
    if (control.children) controlsById(control.children, found);
  }
  return found;
}

// held: window id -> the picture the page holds, which a change updates in place. Returns the
// whole pictures in the answer's order, or null when a change is of something the page does
// not hold: then it must ask for the whole pictures.
export function wholePictures(held, windows) {
  const pictures = [];
  for (const entry of windows) {
    if (!entry.patch) {
      pictures.push(entry);
      continue;
    }
    const picture = held.get(entry.id);
    if (!picture) return null;
    setMembers(picture, entry.form);
    const controls = controlsById(picture.controls);
    for (const change of entry.controls) {
      const control = controls.get(change.id);
      if (!control) return null;
      setMembers(control, change);
      if (change.rows) {
        const rows = new Map((control.rows || []).map((row) => [row.index, row]));
        const next = [];
        for (const row of change.rows) {
          const whole = typeof row === 'number' ? rows.get(row) : row;
          if (!whole) return null;
          next.push(whole);
        }
        control.rows = next;
      }
    }
    pictures.push(picture);
  }
  return pictures;
}
