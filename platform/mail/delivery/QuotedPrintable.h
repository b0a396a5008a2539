#pragma once

#include <string>
#include <string_view>

// Quoted-printable content encoding for mail bodies, written straight with
// CRLF line ends as SMTP carries them. Line breaks of the text (LF or CRLF)
// stay line breaks; every other byte outside printable ASCII, '=', and a
// blank at the end of a line are written as =XX; lines are cut with soft
// breaks so that none is longer than 76 characters.
void appendQuotedPrintable(std::string& out, std::string_view text);
