// A member whose copying, moving and destruction are compiled once.
//
// The large records (the design with its EPDM liner and closures, the
// analysis with its layouts and tables) are aggregates: designated
// initialisers build them everywhere, so they declare no constructors of
// their own. Their implicit copy, move and destruction are then compiled
// again, with every variant and optional inside, in each file that passes
// one around. A member declared `OutOfLine<T>` in place of `T` is the same
// record (it derives from T: its members, comparisons and the record kit
// see T), but its special members are only declared here:
//
//     struct Liner { ...; std::optional<OutOfLine<EpdmLiner>> epdm; };
//     extern template struct OutOfLine<EpdmLiner>;   // in EpdmLiner's header
//     template struct OutOfLine<EpdmLiner>;          // in its source file
//
// so that the record holding it copies and destroys it by a call.
#pragma once

#include <type_traits>
#include <utility>

namespace vessora {

template <class T>
struct OutOfLine : T {
    OutOfLine();
    OutOfLine(const T& x);
    OutOfLine(T&& x) noexcept(std::is_nothrow_move_constructible_v<T>);
    OutOfLine(const OutOfLine& x);
    OutOfLine(OutOfLine&& x) noexcept(std::is_nothrow_move_constructible_v<T>);
    OutOfLine& operator=(const OutOfLine& x);
    OutOfLine& operator=(OutOfLine&& x) noexcept(std::is_nothrow_move_assignable_v<T>);
    OutOfLine& operator=(const T& x);
    OutOfLine& operator=(T&& x) noexcept(std::is_nothrow_move_assignable_v<T>);
    ~OutOfLine();
};

// Defined out of the class, so that `extern template` leaves them to the
// one source file that instantiates them.
template <class T>
OutOfLine<T>::OutOfLine() : T{} {}
template <class T>
OutOfLine<T>::OutOfLine(const T& x) : T(x) {}
template <class T>
OutOfLine<T>::OutOfLine(T&& x) noexcept(std::is_nothrow_move_constructible_v<T>) : T(std::move(x)) {}
template <class T>
OutOfLine<T>::OutOfLine(const OutOfLine& x) : T(static_cast<const T&>(x)) {}
template <class T>
OutOfLine<T>::OutOfLine(OutOfLine&& x) noexcept(std::is_nothrow_move_constructible_v<T>) : T(static_cast<T&&>(x)) {}
template <class T>
OutOfLine<T>& OutOfLine<T>::operator=(const OutOfLine& x) {
    T::operator=(static_cast<const T&>(x));
    return *this;
}
template <class T>
OutOfLine<T>& OutOfLine<T>::operator=(OutOfLine&& x) noexcept(std::is_nothrow_move_assignable_v<T>) {
    T::operator=(static_cast<T&&>(x));
    return *this;
}
template <class T>
OutOfLine<T>& OutOfLine<T>::operator=(const T& x) {
    T::operator=(x);
    return *this;
}
template <class T>
OutOfLine<T>& OutOfLine<T>::operator=(T&& x) noexcept(std::is_nothrow_move_assignable_v<T>) {
    T::operator=(std::move(x));
    return *this;
}
template <class T>
OutOfLine<T>::~OutOfLine() = default;

}  // namespace vessora
