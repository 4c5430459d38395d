#pragma once
// File names that come from settings written on a system that ignores letter case are
// matched to the files on disk without regard to case.

#include <string>

// path itself when it exists; otherwise each folder and the file name of path that does
// not exist as written is replaced by the entry of its folder that equals it without
// regard to case (the first such name in byte order when there are several). From the
// first part that matches nothing on, the path is kept as written.
std::string MatchFileNameCase(const std::string& path);
