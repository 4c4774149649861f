// The web variant's host (velkor-web): no folder to show, and the CSV export
// would write into the station's save folder, which it must not touch.
export const CAN_REVEAL_IN_FOLDER = false;
export const CAN_EXPORT_CSV = false;
// The owner opens the page on a phone to find an order: the search first.
export const FOLD_STATS_ON_PHONE = true;
