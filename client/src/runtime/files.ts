// The file store: files named "<folder>/<file>"; see fileStore.ts for where they live.
import { backend } from "./fileStore";

export async function readFile(path: string): Promise<string | false> {
  return backend().read(path);
}

export async function writeFile(path: string, text: string, _mode?: string): Promise<string> {
  await backend().write(path, text);
  return text;
}

export async function deleteFile(path: string): Promise<true> {
  await backend().remove(path);
  return true;
}

export async function deleteFileIn(folder: string, file: string): Promise<true> {
  return deleteFile(`${folder}/${file}`);
}

export async function deleteFiles(folder: string, file1: string, file2: string): Promise<true> {
  await backend().remove(`${folder}/${file1}`);
  await backend().remove(`${folder}/${file2}`);
  return true;
}

/** Keeps a file that could not be read under another name; answers where, or null when there was none. */
export async function setFileAside(path: string): Promise<string | null> {
  return backend().setAside(path);
}

/** The previous version of a file that a write stopped in the middle left behind, or false. */
export async function readPreviousFile(path: string): Promise<string | false> {
  return backend().readPrevious(path);
}

export async function createFolder(_name: string, _mode?: string): Promise<false> {
  return false;
}

export async function deleteFolder(_name: string): Promise<true> {
  return true;
}
