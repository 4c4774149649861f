// The packer's name is the only thing the page keeps between runs, in local storage.
export const OPERATOR_KEY = 'operator';

export function readStoredOperator() {
  try {
    return window.localStorage.getItem(OPERATOR_KEY) ?? '';
  } catch {
    return ''; // storage unavailable: start with an empty name
  }
}

export function storeOperator(name) {
  try {
    window.localStorage.setItem(OPERATOR_KEY, name);
  } catch {
    // storage unavailable: the name still holds for this run
  }
}

// The name the prompt starts with: the current operator, else the stored one.
export function initialGateName(operator) {
  return operator || readStoredOperator();
}

// Cancel is offered only when the prompt was opened from the sidebar and a name is already set.
export function gateCanCancel(changeRequested, operator) {
  return Boolean(changeRequested && operator);
}

export function operatorInitial(operator) {
  return operator ? [...operator][0].toUpperCase() : '?';
}
