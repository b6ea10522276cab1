// Calls that reach an object only when it implements the operation, and otherwise yield a fixed value: the
// typed form of the platform's if-responds proxy. A proxy is a short-lived value made by one of the
// orn_ifResponds functions below, holding its target strongly; it runs on the caller's thread.
//
//   int64_t rows = orn_ifRespondsElseInteger(delegate, 0)(&ListDelegate::numberOfRows, section);
//   auto title = orn_ifRespondsElseObject(target, std::string("none"))(Titled::Title{});
//
// What the target "implements" follows the codebase's mapping of optional operations: a member returning
// std::optional<R> implements the call when it answers a value (empty means "not implemented"); a
// hookable operation (a kit::runtime::Op) when the target's class has it with that signature; any other
// member always. A missing target (null) implements nothing, so its callers get the fallback rather than a
// crash. The result type comes from the operation itself, so no method signature has to be described at run
// time; the proxy's own accessors are answered by the proxy and never reach the target.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "kit/runtime/Hookable.h"
#include "kit/runtime/Protocol.h"

namespace tunavo {

// What a proxy answers for an operation its target does not implement.
struct ORNElseNothing {};  // no result: the call simply does not happen
template <class V>
struct ORNElseValue {  // the given value, as the operation's result type
    V value;
};
struct ORNElseZero {  // the zero of the operation's result type
    // The protocol the target is expected to act as; the result type is the operation's own.
    const kit::runtime::Protocol* protocol = nullptr;
};

namespace orn_detail {

template <class Op>
concept HookableOperation = requires {
    Op::selector;
    typename Op::Imp;
    typename Op::Receiver;
};

template <class Answer>
struct AnswerOf {
    using Result = Answer;
    static constexpr bool isOptional = false;
};
template <class R>
struct AnswerOf<std::optional<R>> {
    using Result = R;
    static constexpr bool isOptional = true;
};

template <class R, class V>
R elseResult(const ORNElseValue<V>& elseValue) {
    static_assert(std::is_constructible_v<R, const V&>, "the fallback cannot become the operation's result");
    return R(elseValue.value);
}
template <class R>
R elseResult(const ORNElseZero&) {
    return R{};
}

}  // namespace orn_detail

template <class Target, class Else>
class ORNIfRespondsProxy {
public:
    ORNIfRespondsProxy(std::shared_ptr<Target> target, Else elseValue)
        : m_target(std::move(target)), m_elseValue(std::move(elseValue)) {}

    const std::shared_ptr<Target>& target() const { return m_target; }
    const Else& elseValue() const { return m_elseValue; }
    void setElseValue(Else elseValue) { m_elseValue = std::move(elseValue); }

    // Calls member (a member function or a hookable operation struct) on the target with args when the
    // target implements it and returns its result; otherwise returns the fallback. With ORNElseNothing, or
    // for a member without a result, nothing is returned.
    template <class Member, class... Args>
    auto operator()(Member&& member, Args&&... args) const {
        if constexpr (orn_detail::HookableOperation<std::remove_cvref_t<Member>>)
            return callOperation<std::remove_cvref_t<Member>>(std::forward<Args>(args)...);
        else
            return callMember(std::forward<Member>(member), std::forward<Args>(args)...);
    }

private:
    static constexpr bool answersNothing = std::is_same_v<Else, ORNElseNothing>;

    template <class Op, class... Args>
    auto callOperation(Args&&... args) const {
        using R = typename Op::Result;
        const bool implements =
            m_target && m_target->respondsToSelector(Op::selector, typeid(typename Op::Imp));
        if constexpr (answersNothing || std::is_void_v<R>) {
            if (implements) kit::runtime::invoke<Op>(*m_target, std::forward<Args>(args)...);
        } else {
            if (implements) return R(kit::runtime::invoke<Op>(*m_target, std::forward<Args>(args)...));
            return orn_detail::elseResult<R>(m_elseValue);
        }
    }

    template <class Member, class... Args>
    auto callMember(Member&& member, Args&&... args) const {
        using Answer = std::invoke_result_t<Member, Target&, Args...>;
        using R = typename orn_detail::AnswerOf<Answer>::Result;
        if constexpr (answersNothing || std::is_void_v<R>) {
            if (m_target) std::invoke(std::forward<Member>(member), *m_target, std::forward<Args>(args)...);
        } else {
            if (!m_target) return orn_detail::elseResult<R>(m_elseValue);
            if constexpr (orn_detail::AnswerOf<Answer>::isOptional) {
                Answer answer =
                    std::invoke(std::forward<Member>(member), *m_target, std::forward<Args>(args)...);
                if (answer) return R(std::move(*answer));
                return orn_detail::elseResult<R>(m_elseValue);
            } else {
                return R(std::invoke(std::forward<Member>(member), *m_target, std::forward<Args>(args)...));
            }
        }
    }

    std::shared_ptr<Target> m_target;
    Else m_elseValue;
};

// Proxies whose target is the given object. What an operation the target does not implement yields:
// nothing; the given object; the given integer; the given float; the zero of the operation's result.
template <class Target>
ORNIfRespondsProxy<Target, ORNElseNothing> orn_ifResponds(std::shared_ptr<Target> target) {
    return {std::move(target), ORNElseNothing{}};
}
template <class Target, class Object>
ORNIfRespondsProxy<Target, ORNElseValue<Object>> orn_ifRespondsElseObject(std::shared_ptr<Target> target,
                                                                          Object object) {
    return {std::move(target), ORNElseValue<Object>{std::move(object)}};
}
template <class Target>
ORNIfRespondsProxy<Target, ORNElseValue<std::int64_t>> orn_ifRespondsElseInteger(
    std::shared_ptr<Target> target, std::int64_t integer) {
    return {std::move(target), ORNElseValue<std::int64_t>{integer}};
}
template <class Target>
ORNIfRespondsProxy<Target, ORNElseValue<double>> orn_ifRespondsElseCGFloat(std::shared_ptr<Target> target,
                                                                           double value) {
    return {std::move(target), ORNElseValue<double>{value}};
}
template <class Target>
ORNIfRespondsProxy<Target, ORNElseZero> orn_ifActsAs(std::shared_ptr<Target> target,
                                                     const kit::runtime::Protocol& protocol) {
    return {std::move(target), ORNElseZero{&protocol}};
}

}  // namespace tunavo
