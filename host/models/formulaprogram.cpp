#include "models/formulaprogram.h"

#include <muParser.h>

#include <algorithm>
#include <cmath>

namespace MCHost {

namespace {

double OpAdd(double a, double b) {
    return a + b;
}
double OpSub(double a, double b) {
    return a - b;
}
double OpMul(double a, double b) {
    return a * b;
}
double OpDiv(double a, double b) {
    // A missing numerator makes the quotient missing whatever the divisor.
    if (b == 0.0 && !std::isnan(a)) {
        throw FormulaDivisionByZero();
    }
    return a / b;
}
double OpPow(double a, double b) {
    return std::pow(a, b);
}
double OpLt(double a, double b) {
    return a < b ? 1.0 : 0.0;
}
double OpGt(double a, double b) {
    return a > b ? 1.0 : 0.0;
}
double OpLe(double a, double b) {
    return a <= b ? 1.0 : 0.0;
}
double OpGe(double a, double b) {
    return a >= b ? 1.0 : 0.0;
}
double OpEq(double a, double b) {
    return a == b ? 1.0 : 0.0;
}
double OpNe(double a, double b) {
    return a != b ? 1.0 : 0.0;
}
double OpAnd(double a, double b) {
    return (a != 0.0 && b != 0.0) ? 1.0 : 0.0;
}
double OpOr(double a, double b) {
    return (a != 0.0 || b != 0.0) ? 1.0 : 0.0;
}

//! The operators by name, with the instruction that runs each over a column.
struct Operator {
    const char* fName;
    double (*fFunction)(double, double);
    unsigned fPrecedence;
    mu::EOprtAssociativity fAssociativity;
};

const Operator kOperators[] = {
    {"+", OpAdd, mu::prADD_SUB, mu::oaLEFT}, {"-", OpSub, mu::prADD_SUB, mu::oaLEFT},
    {"*", OpMul, mu::prMUL_DIV, mu::oaLEFT}, {"/", OpDiv, mu::prMUL_DIV, mu::oaLEFT},
    {"^", OpPow, mu::prPOW, mu::oaRIGHT},    {"<=", OpLe, mu::prCMP, mu::oaLEFT},
    {">=", OpGe, mu::prCMP, mu::oaLEFT},     {"==", OpEq, mu::prCMP, mu::oaLEFT},
    {"!=", OpNe, mu::prCMP, mu::oaLEFT},     {"<", OpLt, mu::prCMP, mu::oaLEFT},
    {">", OpGt, mu::prCMP, mu::oaLEFT},      {"&&", OpAnd, mu::prLAND, mu::oaLEFT},
    {"||", OpOr, mu::prLOR, mu::oaLEFT},
};

//! f(a, b) case by case into r; of two constants, a constant (the same value in every case).
template <typename Operand, typename F>
Operand Binary(const Operand& a, const Operand& b, double* r, std::size_t n, F f) {
    if (a.fpColumn == nullptr && b.fpColumn == nullptr) {
        return Operand{nullptr, f(a.fValue, b.fValue)};
    }
    if (a.fpColumn != nullptr && b.fpColumn != nullptr) {
        for (std::size_t c = 0; c < n; ++c) {
            r[c] = f(a.fpColumn[c], b.fpColumn[c]);
        }
    } else if (a.fpColumn != nullptr) {
        for (std::size_t c = 0; c < n; ++c) {
            r[c] = f(a.fpColumn[c], b.fValue);
        }
    } else {
        for (std::size_t c = 0; c < n; ++c) {
            r[c] = f(a.fValue, b.fpColumn[c]);
        }
    }
    return Operand{r, 0.0};
}

//! cond ? a : b case by case into dst, as the parser decides it: only a zero condition is
//! false. Returns dst.
template <typename Operand>
double* Select(const Operand& cond, const Operand& a, const Operand& b, double* dst,
               std::size_t n) {
    for (std::size_t c = 0; c < n; ++c) {
        dst[c] = cond.At(c) == 0.0 ? b.At(c) : a.At(c);
    }
    return dst;
}

//! a / b case by case into r, flagging each case whose divisor is zero (unless its numerator
//! is missing, which makes the quotient missing anyway). Returns r.
template <typename Operand>
double* Divide(const Operand& a, const Operand& b, double* r, char* flagged, std::size_t n) {
    for (std::size_t c = 0; c < n; ++c) {
        const double x = a.At(c);
        const double y = b.At(c);
        flagged[c] |= (y == 0.0 && !std::isnan(x)) ? 1 : 0;
        r[c] = x / y;
    }
    return r;
}

} // namespace

//! A stack entry of a running program: a column of values, or one value for every case.
struct FormulaProgram::Operand {
    const double* fpColumn = nullptr; //!< null for a constant
    double fValue = 0.0;              //!< the constant
    double At(std::size_t c) const { return fpColumn != nullptr ? fpColumn[c] : fValue; }
};

std::unique_ptr<mu::Parser> MakeFormulaParser() {
    auto p = std::make_unique<mu::Parser>();
    p->EnableBuiltInOprt(false);
    for (const Operator& op : kOperators) {
        p->DefineOprt(op.fName, op.fFunction, op.fPrecedence, op.fAssociativity);
    }
    return p;
}

bool FormulaProgram::Translate(const mu::SToken& tok, const double* slots, std::size_t nSlots,
                               Step& step) {
    static const Op kOps[] = {Op::kAdd, Op::kSub, Op::kMul, Op::kDiv, Op::kPow, Op::kLe, Op::kGe,
                              Op::kEq,  Op::kNe,  Op::kLt,  Op::kGt,  Op::kAnd, Op::kOr};
    switch (tok.Cmd) {
    case mu::cmVAR: {
        const double* p = tok.Val.ptr;
        if (p < slots || p >= slots + nSlots) {
            return false;
        }
        step.fOp = Op::kVar;
        step.fSlot = static_cast<int>(p - slots);
        return true;
    }
    case mu::cmVAL:
        step.fOp = Op::kConst;
        step.fValue = tok.Val.data2;
        return true;
    case mu::cmFUNC: {
        const int argc = tok.Fun.argc;
        step.fOp = Op::kCall;
        step.fArgc = argc;
        step.fpFunction = tok.Fun.cb._pRawFun;
        step.fpUserData = tok.Fun.cb._pUserData;
        for (std::size_t k = 0; k < std::size(kOperators) && argc == 2; ++k) {
            const auto raw = reinterpret_cast<mu::erased_fun_type>(kOperators[k].fFunction);
            if (step.fpFunction == raw && step.fpUserData == nullptr) {
                step.fOp = kOps[k];
            }
        }
        const int pops = argc < 0 ? -argc : argc;
        return pops >= 1 && pops <= 5;
    }
    case mu::cmIF:
        step.fOp = Op::kIf;
        return true;
    case mu::cmELSE:
        step.fOp = Op::kElse;
        return true;
    case mu::cmENDIF:
        step.fOp = Op::kEndIf;
        return true;
    default: // the parser's optimised forms, texts, bulk functions: left to the parser
        return false;
    }
}

bool FormulaProgram::Track(const Step& step, int& depth, std::vector<int>& ifDepths) {
    int pops = 0;
    int pushes = 1;
    switch (step.fOp) {
    case Op::kIf:
        pushes = 0;
        if (depth < 1) {
            return false;
        }
        ifDepths.push_back(depth);
        break;
    case Op::kElse:
        pushes = 0;
        if (ifDepths.empty() || depth != ifDepths.back() + 1) {
            return false;
        }
        break;
    case Op::kEndIf:
        pops = 2;
        pushes = 0;
        if (ifDepths.empty() || depth != ifDepths.back() + 2) {
            return false;
        }
        ifDepths.pop_back();
        break;
    default: // a value, a call or an operator: its arguments come off the stack
        pops = step.fArgc < 0 ? -step.fArgc : step.fArgc;
        break;
    }
    if (depth < pops) {
        return false;
    }
    depth += pushes - pops;
    return true;
}

bool FormulaProgram::Compile(const mu::Parser& parser, const double* slots, std::size_t nSlots) {
    fvSteps.clear();
    fMaxDepth = 0;
    const mu::ParserByteCode& code = parser.GetByteCode();
    if (code.GetSize() == 0) {
        return false;
    }
    std::vector<int> ifDepths; // stack depth at each open `?`, the condition included
    int depth = 0;
    for (const mu::SToken* tok = code.GetBase(); tok->Cmd != mu::cmEND; ++tok) {
        Step step;
        if (!Translate(*tok, slots, nSlots, step) || !Track(step, depth, ifDepths)) {
            return false;
        }
        fMaxDepth = std::max(fMaxDepth, depth);
        fvSteps.push_back(step);
    }
    return depth == 1 && ifDepths.empty() && fMaxDepth <= kMaxDepth;
}

void FormulaProgram::Call(const Step& step, double* top, std::size_t n) const {
    // The arguments are the columns top - argc + 1 .. top, each n long; the value replaces the
    // first.
    const int argc = step.fArgc < 0 ? -step.fArgc : step.fArgc;
    double* first = top - static_cast<std::size_t>(argc - 1) * n;
    const mu::generic_callable_type cb{step.fpFunction, step.fpUserData};
    double args[5] = {};
    for (std::size_t c = 0; c < n; ++c) {
        for (int a = 0; a < argc; ++a) {
            args[a] = first[static_cast<std::size_t>(a) * n + c];
        }
        double r = 0.0;
        if (step.fArgc < 0) {
            r = cb.call_multfun(args, argc);
        } else if (argc == 1) {
            r = cb.call_fun<1>(args[0]);
        } else if (argc == 2) {
            r = cb.call_fun<2>(args[0], args[1]);
        } else if (argc == 3) {
            r = cb.call_fun<3>(args[0], args[1], args[2]);
        } else if (argc == 4) {
            r = cb.call_fun<4>(args[0], args[1], args[2], args[3]);
        } else {
            r = cb.call_fun<5>(args[0], args[1], args[2], args[3], args[4]);
        }
        first[c] = r;
    }
}

FormulaProgram::Operand FormulaProgram::Apply(Op op, const Operand& a, const Operand& b, double* r,
                                              std::size_t n) {
    switch (op) {
    case Op::kAdd:
        return Binary(a, b, r, n, [](double x, double y) { return x + y; });
    case Op::kSub:
        return Binary(a, b, r, n, [](double x, double y) { return x - y; });
    case Op::kMul:
        return Binary(a, b, r, n, [](double x, double y) { return x * y; });
    case Op::kPow:
        return Binary(a, b, r, n, OpPow);
    case Op::kLt:
        return Binary(a, b, r, n, [](double x, double y) { return x < y ? 1.0 : 0.0; });
    case Op::kGt:
        return Binary(a, b, r, n, [](double x, double y) { return x > y ? 1.0 : 0.0; });
    case Op::kLe:
        return Binary(a, b, r, n, [](double x, double y) { return x <= y ? 1.0 : 0.0; });
    case Op::kGe:
        return Binary(a, b, r, n, [](double x, double y) { return x >= y ? 1.0 : 0.0; });
    case Op::kEq:
        return Binary(a, b, r, n, [](double x, double y) { return x == y ? 1.0 : 0.0; });
    case Op::kNe:
        return Binary(a, b, r, n, [](double x, double y) { return x != y ? 1.0 : 0.0; });
    case Op::kAnd:
        return Binary(a, b, r, n,
                      [](double x, double y) { return (x != 0.0 && y != 0.0) ? 1.0 : 0.0; });
    case Op::kOr:
        return Binary(a, b, r, n,
                      [](double x, double y) { return (x != 0.0 || y != 0.0) ? 1.0 : 0.0; });
    default: // Run hands only the binary operators here
        return a;
    }
}

void FormulaProgram::Run(const std::vector<const double*>& column, std::size_t n, double* out,
                         char* flagged, std::vector<double>& stack) const {
    // Stack entry d is a slot's column or a constant as long as nothing was computed into it,
    // and stack column d once something was: a variable is not copied, a constant not spread.
    stack.resize(static_cast<std::size_t>(fMaxDepth) * n);
    Operand ops[kMaxDepth];
    std::size_t depth = 0;
    auto col = [&](std::size_t d) { return stack.data() + d * n; };
    auto spread = [&](std::size_t d) { // entry d as stack column d
        double* dst = col(d);
        if (ops[d].fpColumn == nullptr) {
            std::fill_n(dst, n, ops[d].fValue);
        } else if (ops[d].fpColumn != dst) {
            std::copy_n(ops[d].fpColumn, n, dst);
        }
        ops[d].fpColumn = dst;
        return dst;
    };
    for (const Step& step : fvSteps) {
        const Operand a = depth >= 2 ? ops[depth - 2] : Operand();
        const Operand b = depth >= 1 ? ops[depth - 1] : Operand();
        double* r = depth >= 2 ? col(depth - 2) : nullptr; // where a binary's value goes
        switch (step.fOp) {
        case Op::kVar:
            ops[depth++] = Operand{column[static_cast<std::size_t>(step.fSlot)], 0.0};
            continue;
        case Op::kConst:
            ops[depth++] = Operand{nullptr, step.fValue};
            continue;
        case Op::kIf:
        case Op::kElse:
            continue; // the condition and the taken branch's value stay on the stack
        case Op::kEndIf: {
            ops[depth - 3].fpColumn = Select(ops[depth - 3], a, b, col(depth - 3), n);
            depth -= 2;
            continue;
        }
        case Op::kCall: {
            const auto argc = static_cast<std::size_t>(std::abs(step.fArgc));
            for (std::size_t d = depth - argc; d < depth; ++d) {
                spread(d);
            }
            Call(step, col(depth - 1), n);
            depth -= argc - 1;
            continue;
        }
        case Op::kDiv:
            ops[depth - 2].fpColumn = Divide(a, b, r, flagged, n);
            break;
        default:
            ops[depth - 2] = Apply(step.fOp, a, b, r, n);
            break;
        }
        --depth; // a binary operator leaves its value in its left operand's entry
    }
    std::copy_n(spread(0), n, out);
}

} // namespace MCHost
