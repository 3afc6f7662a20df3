// The file store: files are local-storage items keyed "<folder>/<file>".
// Folders have no objects of their own, so folder operations change nothing.
function storage(): Storage {
  return globalThis.localStorage;
}

export async function readFile(path: string): Promise<string | false> {
  const text = storage().getItem(path);
  return text === null ? false : text;
}

export async function writeFile(path: string, text: string, _mode?: string): Promise<string> {
  storage().setItem(path, text);
  return text;
}

export async function deleteFile(path: string): Promise<true> {
  storage().removeItem(path);
  return true;
}

export async function deleteFileIn(folder: string, file: string): Promise<true> {
  return deleteFile(`${folder}/${file}`);
}

export async function deleteFiles(folder: string, file1: string, file2: string): Promise<true> {
  storage().removeItem(`${folder}/${file1}`);
  storage().removeItem(`${folder}/${file2}`);
  return true;
}

export async function createFolder(_name: string, _mode?: string): Promise<false> {
  return false;
}

export async function deleteFolder(_name: string): Promise<true> {
  return true;
}
