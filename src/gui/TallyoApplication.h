#pragma once

#include <QApplication>

#include <exception>
#include <type_traits>
#include <utility>

// Shows the message of an exception that ended a handler in the one error dialog;
// the program goes on.
void reportException(std::exception_ptr error);

// Wraps a handler (taking the signal's arguments, or none) so that an exception it raises (a conversion, bad JSON, a
// database error) ends the handler and reaches the error dialog:
//   connect(btn, &QPushButton::clicked, this, guarded([this] { btn_addClick(); }));
template <typename F> auto guarded(F f)
{
    return [f = std::move(f)](auto&&... args) mutable {
        try {
            if constexpr (std::is_invocable_v<F&, decltype(args)...>)
                f(std::forward<decltype(args)>(args)...);
            else
                f();
        } catch (...) {
            reportException(std::current_exception());
        }
    };
}

// Runs a piece of a handler under the same rule; returns false when it raised.
template <typename F> bool runGuarded(F&& f)
{
    try {
        f();
        return true;
    } catch (...) {
        reportException(std::current_exception());
        return false;
    }
}

// The application object: also catches what escapes an event handler.
class TallyoApplication : public QApplication {
public:
    TallyoApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
