// What went wrong in reading one recording and the console lines that say it: a reader's
// problems, worded by problem_line for the file it reads.
#pragma once

#include <string>
#include <utility>

#include "read_problem.h"

class ReadReport {
public:
    // Lines in the fixed texts of the four numbers' run.
    ReadReport() = default;
    // Lines that name the file `name`.
    explicit ReadReport(std::string name) : named_(true), name_(std::move(name)) {}

    // No problem, the naming kept.
    void clear() { *this = named_ ? ReadReport(name_) : ReadReport(); }
    // The file cannot be read: its error line alone, without a warning. Returns false.
    bool refuse(ReadProblem problem);
    // A read fails in a file already open; a warning given stays.
    void fail(ReadProblem problem);
    // The file is damaged but usable.
    void warn(ReadProblem problem);

    bool failed() const { return problem_.fault != ReadFault::None; }
    const ReadProblem& problem() const { return problem_; }
    // The failure's console line, else empty.
    const std::string& error() const { return error_; }
    // "Warning: ..." when the file is damaged but usable, else empty.
    const std::string& warning() const { return warning_; }

private:
    std::string line(const ReadProblem& problem) const;

    bool named_ = false;
    std::string name_;
    ReadProblem problem_;
    std::string error_;
    std::string warning_;
};
