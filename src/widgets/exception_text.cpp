/*
 * Rethrows the exception being handled and picks its text by type; outside a catch block, `throw;`
 * would terminate the program.
 */
#include "widgets/exception_text.h"

#include <exception>
#include <new>

std::string CurrentExceptionText()
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return "not enough memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an unknown error";
    }
}
