// The user's list operations in one place, for the views and modules that act
// on lists (management mode, settings). Each works signed out and signed in,
// resolves when done and rejects when the change did not happen.
export {
  addFavourite,
  addFavourites,
  removeFavourites,
  moveFavourites,
  createCategory,
  renameCategory,
  deleteCategory,
  listCategories,
} from "./favourites";
export { clearHistory } from "./history";
export { saveSong, removeSong, removeSongs } from "./songs";
export { ListChangeFailure, type ListFailureReason } from "./listChanges";
