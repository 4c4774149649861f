// Retail product codes: the EAN/UPC family printed on every product (and
// their two- and five-digit add-ons). A packer holds many of them in front of
// the camera while packing; with hands-free scanning they are never taken as
// an order number unless the shop's order pattern says that its order
// numbers look like them.

// By symbology, in the names the reader answers (ZXing's, and those of the
// second reader, mapped to them in zbarReader.js).
export const PRODUCT_FORMATS = Object.freeze(['EAN8', 'EAN13', 'UPCA', 'UPCE', 'EAN2', 'EAN5', 'ISBN10', 'ISBN13']);

export function isProductCode(code) {
  return PRODUCT_FORMATS.includes(code?.format);
}

// True when the pattern is set, compiles and matches somewhere in the text:
// the only way a product code becomes an order hands-free.
export function patternAccepts(pattern, text) {
  if (!pattern) return false;
  try {
    return new RegExp(pattern).test(text);
  } catch {
    return false;
  }
}
