/*
 * Asks a question at the terminal and takes only the exact word "yes" as consent.
 */
#include "confirmation.h"

namespace tool_input {

Answer AskAtTerminal(const std::string &question, tool_term::Terminal *terminal) {
  tool_term::Terminal own;
  tool_term::Terminal &t = terminal != nullptr ? *terminal : own;
  if (!t.IsOpen() && !t.Open()) return Answer::kNoTerminal;
  std::string answer;
  // A failed read counts as a no.
  if (!t.ReadLine(question.c_str(), false, 16, &answer)) {
    t.Write("\n");
    return Answer::kNo;
  }
  return answer == "yes" ? Answer::kYes : Answer::kNo;
}

}  // namespace tool_input
