// What the page's host can do beyond the core's commands. The desktop shell
// shows files in their folder and writes the CSV export into the save
// folder; the web variant (web/hostFeatures.js) cannot.
export const CAN_REVEAL_IN_FOLDER = true;
export const CAN_EXPORT_CSV = true;
// On a phone the web variant's History puts the search first and folds the
// statistics away; the station's window keeps them on top.
export const FOLD_STATS_ON_PHONE = false;
