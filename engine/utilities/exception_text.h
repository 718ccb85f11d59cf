// The text of an exception for the log. An engine exception made with its short
// constructor leaves fields unset that its what() reads, so its description is taken
// instead; any text is made printable (it may quote bytes of a damaged file).
#pragma once

#include <exception>
#include <string>

// An engine exception's description, any other exception's what(), as raised.
std::string ExceptionDescription(const std::exception& error);

// ExceptionDescription as one printable line of bounded length.
std::string ExceptionText(const std::exception& error);
