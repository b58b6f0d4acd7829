// File-system failures in words a person can act on.
const WORDS = Object.freeze({
  EACCES: 'permission denied',
  EPERM: 'permission denied',
  ENOENT: 'it does not exist',
  ENOTDIR: 'part of that path is a file, not a folder',
  EROFS: 'the disk is read-only',
  ENOSPC: 'the disk is full',
  EDQUOT: 'the disk quota is used up',
  EIO: 'the disk reported an input/output error',
  ELOOP: 'it is a loop of symbolic links',
  ENAMETOOLONG: 'the name is too long for this disk',
});

export function fsWords(error) {
  return WORDS[error?.code] ?? String(error?.message ?? error);
}
