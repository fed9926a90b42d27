#pragma once
// Unpacks a tar archive, gzip-compressed or plain, into a directory.
//
// The archive is first unpacked into a uniquely named scratch folder inside the
// target directory and only moved into place once it has been read to its end
// without a fault, so a damaged or truncated archive leaves the files that were
// there before untouched. Entries that would leave the target (".." parts,
// absolute names, links to such places) are skipped, modes lose their setuid,
// setgid and sticky bits. Messages go to standard output and standard error.
//
// `targetDir` is the folder the entries are unpacked into ("/" is added when missing).
// Returns true when the whole archive was unpacked.
bool ExtractTarGz(const char* archivePath, const char* targetDir);
