/*
 * Words each problem when it is reported and stores the line, so error() and warning() only hand
 * back finished text.
 */
#include "read_report.h"

#include <utility>

std::string ReadReport::line(const ReadProblem& problem) const {
    return named_ ? problem_line(problem, name_) : problem_line(problem);
}

bool ReadReport::refuse(ReadProblem problem) {
    fail(std::move(problem));
    warning_.clear();
    return false;
}

void ReadReport::fail(ReadProblem problem) {
    // Worded before the move below takes the problem's detail away.
    error_ = line(problem);
    problem_ = std::move(problem);
}

void ReadReport::warn(ReadProblem problem) { warning_ = line(problem); }
