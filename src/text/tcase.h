// TCASE: change the letter case of texts, paragraph texts and attribute
// definitions.
#pragma once

#include <string>

namespace brisk::tools {

enum CaseOption : int {
    CASE_SENTENCE = 1, // upper at the start and after a full stop
    CASE_LOWER = 2,
    CASE_UPPER = 3,
    CASE_TITLE = 4, // upper at the start and after a blank
    CASE_TOGGLE = 5,
};

// The option the dialog offers first; replaced by every confirmed choice.
extern int LastCaseOption;

// Converts `text` in place by `option` (1 to 5; anything else changes
// nothing). Only ASCII letters change, so the text keeps its length. With
// `paragraph_text` the inline format codes of paragraph text are kept as
// they are, since converting them would change their meaning; a paragraph
// break starts a sentence and a word, and grouping braces are transparent.
void convert_case(std::string& text, int option, bool paragraph_text);

} // namespace brisk::tools
