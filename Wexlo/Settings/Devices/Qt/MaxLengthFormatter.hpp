#pragma once

// A text field's limit on the length of its text, counted in UTF-16 code
// units (QString::size(); a character outside the Basic Multilingual Plane
// counts two). An edit that would leave a longer text is refused whole: the
// field keeps its previous text. Text set by the program (setText) is not
// checked, so a longer stored name still shows in full.
//
//   field->setValidator(new MaxLengthFormatter(36, field));

#include <QValidator>

#include <cstdint>
#include <limits>

namespace Wexlo {

class MaxLengthFormatter : public QValidator {
public:
    explicit MaxLengthFormatter(QObject* parent = nullptr) : QValidator(parent) {}
    MaxLengthFormatter(std::int64_t maxLength, QObject* parent) : QValidator(parent), maxLength_(maxLength) {}

    std::int64_t maxLength() const { return maxLength_; }
    void setMaxLength(std::int64_t maxLength) { maxLength_ = maxLength; }

    // Acceptable at most maxLength units, else Invalid (never Intermediate,
    // which would let the edit through).
    State validate(QString& input, int& position) const override;

private:
    std::int64_t maxLength_ = std::numeric_limits<std::int64_t>::max();
};

} // namespace Wexlo
