// Page helpers that work on Qt WebEngine 6.4 (Chromium 102): Playwright's
// locators need Element.checkVisibility, which that Chromium lacks, so these
// go through plain DOM calls in page.evaluate, and through the DevTools input
// events for keys and mouse.
import { waitFor } from './app.mjs';

// Waits until `selector` matches (or, with gone, matches nothing).
export function waitForElement(page, selector, { gone = false, limitMs } = {}) {
  return waitFor(`${selector}${gone ? ' to go' : ''}`,
    async () => (await page.evaluate((s) => !!document.querySelector(s), selector)) !== gone, limitMs);
}

// Clicks the first element that matches `selector` and, when given, whose
// text is exactly `text`.
export async function clickElement(page, selector, text) {
  const found = await page.evaluate(([s, t]) => {
    const el = [...document.querySelectorAll(s)].find((e) => t === undefined || e.textContent.trim() === t);
    if (!el) return false;
    el.click();
    return true;
  }, [selector, text]);
  if (!found) throw new Error(`nothing to click: ${selector} ${text ?? ''}`);
}

// Sets the value of the `index`-th input matching `selector` the way typing
// does (React listens to the input event).
export async function fillElement(page, selector, value, index = 0) {
  const found = await page.evaluate(([s, v, i]) => {
    const el = document.querySelectorAll(s)[i];
    if (!el) return false;
    el.focus();
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, v);
    el.dispatchEvent(new Event('input', { bubbles: true }));
    return true;
  }, [selector, value, index]);
  if (!found) throw new Error(`no input ${selector} [${index}]`);
}

// Presses a key with the focus in the first element matching `selector`.
export async function pressKey(page, selector, key) {
  await page.evaluate((s) => document.querySelector(s).focus(), selector);
  await page.keyboard.press(key);
}

export function textOf(page, selector) {
  return page.evaluate((s) => document.querySelector(s)?.textContent ?? null, selector);
}

// Passes the operator prompt with `name` and opens the tab labelled `tabLabel`.
export async function enterTab(page, name, tabLabel) {
  await waitForElement(page, '.gate-input');
  await fillElement(page, '.gate-input', name);
  await pressKey(page, '.gate-input', 'Enter');
  await waitForElement(page, '.app');
  await clickElement(page, `.nav-item[title="${tabLabel}"]`);
}
