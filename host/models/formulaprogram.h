// The expression parser of formula models with its checked operators, and a target's
// expression compiled into a program that evaluates a chunk of cases at once.
//
// The parser turns an expression into reverse Polish byte code and evaluates it one case at a
// time, each operator an indirect call. A FormulaProgram takes that same byte code and runs
// each instruction over a column of cases instead: the operators inline, the parser's own
// functions called with the same arguments, so every value is the one the parser computes.
// The ternary `c ? a : b` evaluates both branches and keeps, case by case, the one the parser
// would have taken; a case whose division meets a zero divisor in either branch is flagged,
// and the caller evaluates it again with the parser, which knows whether it really failed.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace mu {
class Parser;
struct SToken;
} // namespace mu

namespace MCHost {

//! Thrown by a formula's division operator for a zero divisor; caught around each evaluation.
struct FormulaDivisionByZero {};

//! A parser with the checked operators: the parser's own binary operators are switched off and
//! ones with the same precedence and associativity take their place, so that a division can
//! refuse a zero divisor (the parser itself would return an infinity, or hide the fault
//! entirely in 1/(1/x)). Assignment is not among them, so an expression cannot change an input.
std::unique_ptr<mu::Parser> MakeFormulaParser();

//! One target's expression as a program over columns of cases.
class FormulaProgram {
public:
    //! Compiles the byte code of `parser`, already evaluated once, whose variables all point
    //! into slots[0..nSlots). False when the code holds something this form does not run; the
    //! caller then evaluates case by case.
    bool Compile(const mu::Parser& parser, const double* slots, std::size_t nSlots);

    //! Evaluates `n` cases: column[s][c] is slot s of case c. Writes case c's value to out[c]
    //! and sets flagged[c] to 1 for a case whose division met a zero divisor. `stack` is
    //! scratch space, resized as needed.
    void Run(const std::vector<const double*>& column, std::size_t n, double* out, char* flagged,
             std::vector<double>& stack) const;

private:
    enum class Op : unsigned char {
        kVar,
        kConst,
        kAdd,
        kSub,
        kMul,
        kDiv,
        kPow,
        kLt,
        kGt,
        kLe,
        kGe,
        kEq,
        kNe,
        kAnd,
        kOr,
        kCall,
        kIf,
        kElse,
        kEndIf
    };
    //! One instruction.
    struct Step {
        Op fOp = Op::kConst;
        int fSlot = 0;                  //!< kVar: the slot read
        int fArgc = 0;                  //!< kCall: arguments, negative for a list of -fArgc
        double fValue = 0.0;            //!< kConst: the value
        void (*fpFunction)() = nullptr; //!< kCall: the parser's callback, its type erased
        void* fpUserData = nullptr;     //!< kCall: the callback's own data, if any
    };

    //! A stack entry of a running program.
    struct Operand;
    //! One byte-code token as a step; false for a token this form does not run.
    static bool Translate(const mu::SToken& tok, const double* slots, std::size_t nSlots,
                          Step& step);
    //! Moves `depth` by the step's pops and pushes and `ifDepths` by its branches; false when
    //! the step would take more than the stack holds or a branch is out of place.
    static bool Track(const Step& step, int& depth, std::vector<int>& ifDepths);
    //! Binary operator `op` on a and b, its values in r (unless both are constants).
    static Operand Apply(Op op, const Operand& a, const Operand& b, double* r, std::size_t n);
    void Call(const Step& step, double* top, std::size_t n) const;

    static constexpr int kMaxDepth = 64; //!< deeper expressions are left to the parser

    std::vector<Step> fvSteps; //!< in evaluation order
    int fMaxDepth = 0;         //!< deepest stack, in columns
};

} // namespace MCHost
