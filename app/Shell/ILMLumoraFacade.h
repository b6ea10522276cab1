// The cross-promotion wall's facade as the application delegate uses it: one per process, reached through
// the class operation "instance" of the class registered as "LMLumora". The delegate starts it ten seconds
// after launch and asks it for an update on every return to the foreground. Implemented by the wall's
// module; main thread.
#pragma once

#include <memory>
#include <string_view>

#include "kit/base/Weak.h"
#include "kit/runtime/Hookable.h"

namespace tunavo {

// What the facade tells its delegate (held weakly), on the main queue: a content update starts, and it has
// ended.
class ILMLumoraDelegate {
public:
    virtual ~ILMLumoraDelegate() = default;
    virtual void lmWillStartContentUpdating() {}
    virtual void lmDidFinishContentUpdating() {}
};

class ILMLumoraFacade {
public:
    virtual ~ILMLumoraFacade() = default;
    virtual void initComponent() = 0;
    virtual void setDelegate(kit::Weak<ILMLumoraDelegate> delegate) = 0;
    // Starts one background update of the wall's pages unless one runs.
    virtual void updateContent() = 0;
};

// The facade class's "instance": the process's one facade.
using LumoraInstance = kit::runtime::ClassOp<kit::Object, "instance", std::shared_ptr<kit::Object>()>;

}  // namespace tunavo
