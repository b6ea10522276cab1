// What the swipe-to-delete table asks of a sound row. The listening screens' sound cell implements it;
// the table finds it on its cells by a cast. Main thread.
#pragma once

#include <optional>

namespace tunavo {

class TNVSoundCellRole {
public:
    virtual ~TNVSoundCellRole() = default;
    // Optional: empty when the cell does not answer (its delete is then allowed).
    virtual std::optional<bool> isDeleteDisabled() const { return std::nullopt; }
    virtual void toggleDeleteButton() = 0;
    virtual void hideDeleteButton() = 0;
};

}  // namespace tunavo
