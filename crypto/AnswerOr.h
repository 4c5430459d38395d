#pragma once
// The security routines answer codes and never raise: a routine that fails on the way
// (out of memory, a package that raises) answers its failure code instead.

#include <exception>
#include <string>

// What routine answers, or failed when it raises; the output it fills is emptied then.
template <class Code, class Routine>
Code AnswerOr(Code failed, std::string& out, Routine&& routine) {
    try {
        return routine();
    } catch (const std::exception&) {
        out.clear();
        return failed;
    }
}

template <class Code, class Routine>
Code AnswerOr(Code failed, Routine&& routine) {
    std::string none;
    return AnswerOr(failed, none, routine);
}
