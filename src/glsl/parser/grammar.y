// The shading language, version 1.20, with this driver's additions. Each action is one call into checks/.

%require "3.8"
%define api.pure full
%define api.prefix {glsl}
%define api.token.prefix {TOKEN_}
%define api.location.type {vek::glsl::Location}
%locations
%parse-param {vek::glsl::ParseContext& c}
%param {vek::glsl::Scanner& scanner}
// The dangling else.
%expect 1

%code requires {
#include "glsl/checks/calls.h"
#include "glsl/checks/function_checks.h"

namespace vek::glsl {
class Scanner;
}
}

%code {
#include <cstring>

#include "glsl/checks/expression_checks.h"
#include "glsl/parser/scanner.h"

using namespace vek::glsl;

#define YYMAXDEPTH 10000
// The stacks grow in the pool, so that nothing leaks when an action abandons the compile.
#define yyoverflow(message, states, stateBytes, values, valueBytes, locations, locationBytes, capacity) \
  do {                                                                                                  \
    if (*capacity >= YYMAXDEPTH) YYNOMEM;                                                               \
    *capacity = std::min<YYPTRDIFF_T>(2 * *capacity, YYMAXDEPTH);                                       \
    Grow(c, *states, stateBytes, *capacity);                                                            \
    Grow(c, *values, valueBytes, *capacity);                                                            \
    Grow(c, *locations, locationBytes, *capacity);                                                      \
  } while (false)
#define YYLLOC_DEFAULT(result, symbols, count) (result) = YYRHSLOC(symbols, (count) ? 1 : 0)

static int glsllex(GLSLSTYPE* value, Location* location, Scanner& scanner) { return scanner.read(*value, *location); }

static void glslerror(Location*, ParseContext&, Scanner& scanner, std::string_view message) {
  scanner.reportSyntaxError(message == "memory exhausted" ? "parser stack overflow" : "parse error");
}

template <class T>
static void Grow(ParseContext& c, T*& stack, size_t usedBytes, size_t capacity) {
  stack = static_cast<T*>(std::memcpy(c.pool.allocate(capacity * sizeof(T)), stack, usedBytes));
}

template <class T>
static T* Keep(ParseContext& c, const T& value) {
  return c.pool.make<T>(value);
}
}

%union {
  const char* name;
  double number;
  bool flag;
  int32_t size;
  vek::glsl::Operator op;
  vek::glsl::Qualifier direction;
  vek::glsl::Interpolation interpolation;
  vek::glsl::TypeQualifier qualifier;
  const vek::glsl::TType* type;
  vek::glsl::TIntermNode* node;
  vek::glsl::TIntermAggregate* list;
  vek::glsl::Call* call;
  vek::glsl::Declarator* declarator;
  vek::glsl::DeclarationList* declarations;
  vek::glsl::FieldList* fields;
  vek::glsl::FunctionParameter* parameter;
  vek::glsl::TFunction* function;
}

%token ATTRIBUTE CONST UNIFORM VARYING INVARIANT STRUCT VOID
%token BREAK CONTINUE DISCARD DO ELSE FOR IF RETURN WHILE
%token LEFT_OP RIGHT_OP INC_OP DEC_OP LE_OP GE_OP EQ_OP NE_OP AND_OP OR_OP XOR_OP
%token <name> IDENTIFIER FIELD_SELECTION
%token <type> TYPE_NAME
%token <number> FLOATCONSTANT INTCONSTANT UINTCONSTANT BOOLCONSTANT
%token <op> COMPOUND_ASSIGN
%token <direction> DIRECTION
%token <interpolation> INTERPOLATION
// True for highp.
%token <flag> PRECISION

%type <node> primary_expression postfix_expression unary_expression multiplicative_expression additive_expression
%type <node> shift_expression relational_expression equality_expression and_expression exclusive_or_expression
%type <node> inclusive_or_expression logical_and_expression logical_xor_expression logical_or_expression
%type <node> conditional_expression assignment_expression expression optional_expression initializer
%type <node> declaration statement statement_no_new_scope simple_statement compound_statement expression_statement
%type <node> condition optional_condition for_init_statement external_declaration
%type <list> statement_list block translation_unit
%type <op> unary_operator assignment_operator
%type <call> call call_header call_with_arguments
%type <size> array_size brackets optional_brackets
%type <type> type_specifier type_specifier_nonarray precise_type fully_specified_type struct_specifier
%type <qualifier> type_qualifier qualifier_keywords
%type <direction> parameter_direction
%type <declarator> declarator parameter_declarator
%type <declarations> init_declarator_list
%type <fields> struct_members struct_declarators
%type <parameter> parameter_declaration
%type <function> function_header function_header_with_parameters function_declarator

%start shader

%%

// Expressions

primary_expression
  : IDENTIFIER                { $$ = UseVariable(c, $1, @1); }
  | INTCONSTANT               { $$ = MakeLiteral(c, BasicType::Int, $1, @1); }
  | UINTCONSTANT              { $$ = MakeLiteral(c, BasicType::Uint, $1, @1); }
  | FLOATCONSTANT             { $$ = MakeLiteral(c, BasicType::Float, $1, @1); }
  | BOOLCONSTANT              { $$ = MakeLiteral(c, BasicType::Bool, $1, @1); }
  | '(' expression ')'        { $$ = $2; }
  ;

postfix_expression
  : primary_expression
  | postfix_expression '[' expression ']'     { $$ = MakeIndex(c, $1, $3, @2); }
  | call ')'                                  { $$ = FinishCall(c, *$1, @2); }
  | postfix_expression '.' call ')'           { $$ = FinishMethodCall(c, $1, *$3, @4); }
  | postfix_expression '.' FIELD_SELECTION    { $$ = MakeFieldSelection(c, $1, $3, @3); }
  | postfix_expression INC_OP                 { $$ = MakeUnary(c, Operator::PostIncrement, $1, @2); }
  | postfix_expression DEC_OP                 { $$ = MakeUnary(c, Operator::PostDecrement, $1, @2); }
  ;

call
  : call_header
  | call_header VOID
  | call_with_arguments
  ;

call_with_arguments
  : call_header assignment_expression                 { $$ = AddArgument(c, $1, $2); }
  | call_with_arguments ',' assignment_expression     { $$ = AddArgument(c, $1, $3); }
  ;

call_header
  : type_specifier '('        { $$ = BeginConstructor(c, *$1, @1); }
  | IDENTIFIER '('            { $$ = BeginFunctionCall(c, $1, @1); }
  | FIELD_SELECTION '('       { $$ = BeginFunctionCall(c, $1, @1); }
  ;

unary_expression
  : postfix_expression
  | unary_operator unary_expression     { $$ = MakeUnary(c, $1, $2, @1); }
  ;

unary_operator
  : '+'       { $$ = Operator::None; }
  | '-'       { $$ = Operator::Negate; }
  | '!'       { $$ = Operator::LogicalNot; }
  | '~'       { $$ = Operator::BitwiseNot; }
  | INC_OP    { $$ = Operator::PreIncrement; }
  | DEC_OP    { $$ = Operator::PreDecrement; }
  ;

multiplicative_expression
  : unary_expression
  | multiplicative_expression '*' unary_expression           { $$ = MakeBinary(c, Operator::Multiply, $1, $3, @2); }
  | multiplicative_expression '/' unary_expression           { $$ = MakeBinary(c, Operator::Divide, $1, $3, @2); }
  | multiplicative_expression '%' unary_expression           { $$ = MakeBinary(c, Operator::Remainder, $1, $3, @2); }
  ;

additive_expression
  : multiplicative_expression
  | additive_expression '+' multiplicative_expression        { $$ = MakeBinary(c, Operator::Add, $1, $3, @2); }
  | additive_expression '-' multiplicative_expression        { $$ = MakeBinary(c, Operator::Subtract, $1, $3, @2); }
  ;

shift_expression
  : additive_expression
  | shift_expression LEFT_OP additive_expression             { $$ = MakeBinary(c, Operator::ShiftLeft, $1, $3, @2); }
  | shift_expression RIGHT_OP additive_expression            { $$ = MakeBinary(c, Operator::ShiftRight, $1, $3, @2); }
  ;

relational_expression
  : shift_expression
  | relational_expression '<' shift_expression               { $$ = MakeBinary(c, Operator::LessThan, $1, $3, @2); }
  | relational_expression '>' shift_expression               { $$ = MakeBinary(c, Operator::GreaterThan, $1, $3, @2); }
  | relational_expression LE_OP shift_expression             { $$ = MakeBinary(c, Operator::LessThanEqual, $1, $3, @2); }
  | relational_expression GE_OP shift_expression             { $$ = MakeBinary(c, Operator::GreaterThanEqual, $1, $3, @2); }
  ;

equality_expression
  : relational_expression
  | equality_expression EQ_OP relational_expression          { $$ = MakeBinary(c, Operator::Equal, $1, $3, @2); }
  | equality_expression NE_OP relational_expression          { $$ = MakeBinary(c, Operator::NotEqual, $1, $3, @2); }
  ;

and_expression
  : equality_expression
  | and_expression '&' equality_expression                   { $$ = MakeBinary(c, Operator::BitwiseAnd, $1, $3, @2); }
  ;

exclusive_or_expression
  : and_expression
  | exclusive_or_expression '^' and_expression               { $$ = MakeBinary(c, Operator::BitwiseXor, $1, $3, @2); }
  ;

inclusive_or_expression
  : exclusive_or_expression
  | inclusive_or_expression '|' exclusive_or_expression      { $$ = MakeBinary(c, Operator::BitwiseOr, $1, $3, @2); }
  ;

logical_and_expression
  : inclusive_or_expression
  | logical_and_expression AND_OP inclusive_or_expression    { $$ = MakeBinary(c, Operator::LogicalAnd, $1, $3, @2); }
  ;

logical_xor_expression
  : logical_and_expression
  | logical_xor_expression XOR_OP logical_and_expression     { $$ = MakeBinary(c, Operator::LogicalXor, $1, $3, @2); }
  ;

logical_or_expression
  : logical_xor_expression
  | logical_or_expression OR_OP logical_xor_expression       { $$ = MakeBinary(c, Operator::LogicalOr, $1, $3, @2); }
  ;

conditional_expression
  : logical_or_expression
  | logical_or_expression '?' expression ':' assignment_expression    { $$ = MakeConditional(c, $1, $3, $5, @2); }
  ;

assignment_expression
  : conditional_expression
  | unary_expression assignment_operator assignment_expression        { $$ = MakeAssignment(c, $2, $1, $3, @2); }
  ;

assignment_operator
  : '='       { $$ = Operator::Assign; }
  | COMPOUND_ASSIGN
  ;

expression
  : assignment_expression
  | expression ',' assignment_expression    { $$ = c.tree.addComma($1, $3, @2); }
  ;

optional_expression
  : %empty    { $$ = nullptr; }
  | expression
  ;

// Types

array_size
  : '[' conditional_expression ']'    { $$ = CheckArraySizeExpression(c, *$2, @1); }
  ;

brackets
  : '[' ']'   { $$ = kUnsized; }
  | array_size
  ;

optional_brackets
  : %empty    { $$ = kNoArray; }
  | brackets
  ;

type_specifier_nonarray
  : VOID                { $$ = Keep(c, UseTypeSpecifier(c, TType{}, @1)); }
  | TYPE_NAME           { $$ = Keep(c, UseTypeSpecifier(c, *$1, @1)); }
  | struct_specifier    { $$ = Keep(c, UseTypeSpecifier(c, *$1, @1)); }
  ;

type_specifier
  : type_specifier_nonarray
  | type_specifier_nonarray brackets    { $$ = Keep(c, MakeArrayType(c, *$1, $2, @2)); }
  ;

precise_type
  : type_specifier
  | PRECISION type_specifier            { $$ = Keep(c, WithPrecision(c, *$2, $1)); }
  ;

fully_specified_type
  : precise_type
  | type_qualifier precise_type         { $$ = Keep(c, WithQualifier(c, *$2, $1, @2)); }
  ;

type_qualifier
  : qualifier_keywords                  { $$ = MakeQualifier(c, $1, @1); }
  ;

qualifier_keywords
  : CONST                               { $$ = {Qualifier::Const}; }
  | ATTRIBUTE                           { $$ = {Qualifier::Attribute}; }
  | UNIFORM                             { $$ = {Qualifier::Uniform}; }
  | VARYING                             { $$ = {Qualifier::VaryingOut}; }
  | INTERPOLATION VARYING               { $$ = {Qualifier::VaryingOut, $1}; }
  | INVARIANT VARYING                   { $$ = {Qualifier::VaryingOut, Interpolation::None, true}; }
  | INVARIANT INTERPOLATION VARYING     { $$ = {Qualifier::VaryingOut, $2, true}; }
  ;

struct_specifier
  : STRUCT IDENTIFIER '{' struct_declarators ';' '}'    { $$ = Keep(c, DeclareStructure(c, $2, *$4, @2)); }
  | STRUCT '{' struct_declarators ';' '}'               { $$ = Keep(c, DeclareStructure(c, "", *$3, @1)); }
  ;

struct_members
  : precise_type                            { $$ = c.pool.make<FieldList>(PoolVector<Field>(&c.pool), *$1); }
  | struct_declarators ';' precise_type     { $1->memberType = *$3; $$ = $1; }
  ;

struct_declarators
  : struct_members declarator               { AddField(c, *$1, *$2); }
  | struct_declarators ',' declarator       { AddField(c, *$1, *$3); }
  ;

// Declarations

declarator
  : IDENTIFIER optional_brackets    { $$ = Keep(c, Declarator{$1, @1, $2}); }
  ;

initializer
  : %empty                          { $$ = nullptr; }
  | '=' assignment_expression       { $$ = $2; }
  ;

init_declarator_list
  : fully_specified_type            { $$ = Keep(c, DeclarationList{*$1}); }
  | fully_specified_type declarator initializer {
      $$ = Keep(c, DeclarationList{*$1});
      DeclareVariable(c, *$$, *$2, $3);
      if (!$3) CheckArrayTypeSyntaxAllowed(c, *$1, *$2);
    }
  | INVARIANT IDENTIFIER {
      $$ = BeginInvariantList(c, @1);
      DeclareVariable(c, *$$, {$2, @2}, nullptr);
    }
  | init_declarator_list ',' declarator initializer   { DeclareVariable(c, *$1, *$3, $4); }
  ;

declaration
  : function_declarator ')' ';'     { DeclareFunction(c, *$1, @2); $$ = nullptr; }
  | init_declarator_list ';'        { $$ = $1->assignments; }
  ;

// Functions

function_header
  : fully_specified_type IDENTIFIER '('     { $$ = BeginFunction(c, *$1, $2, @2); }
  ;

function_header_with_parameters
  : function_header parameter_declaration                       { AddParameter(c, *$1, *$2, true, @2); }
  | function_header_with_parameters ',' parameter_declaration   { AddParameter(c, *$1, *$3, false, @2); }
  ;

function_declarator
  : function_header
  | function_header_with_parameters
  ;

parameter_declaration
  : parameter_direction precise_type parameter_declarator {
      $$ = MakeParameter(c, Qualifier::Temporary, $1, *$2, *$3);
    }
  | type_qualifier parameter_direction precise_type parameter_declarator {
      $$ = MakeParameter(c, $1.qualifier, $2, *$3, *$4);
    }
  ;

parameter_direction
  : %empty    { $$ = Qualifier::In; }
  | DIRECTION
  ;

parameter_declarator
  : %empty    { $$ = Keep(c, Declarator{"", @$}); }
  | declarator
  ;

// Statements

statement
  : compound_statement
  | simple_statement
  ;

// A function's body shares the scope of its parameters, and a loop's body that of its header.
statement_no_new_scope
  : block     { $$ = $1; }
  | simple_statement
  ;

block
  : '{' '}'                     { $$ = nullptr; }
  | '{' statement_list '}'      { $$ = $2; }
  ;

compound_statement
  : '{' '}'                                             { $$ = nullptr; }
  | '{' open_scope statement_list close_scope '}'       { $$ = $3; }
  ;

open_scope  : %empty { c.symbols.push(); } ;
close_scope : %empty { c.symbols.pop(); } ;
enter_loop  : %empty { ++c.loopNestingLevel; } ;

statement_list
  : statement                   { $$ = c.tree.append(nullptr, $1); }
  | statement_list statement    { $$ = c.tree.append($1, $2); }
  ;

expression_statement
  : ';'       { $$ = nullptr; }
  | expression ';'
  ;

simple_statement
  : declaration
  | expression_statement
  | IF '(' expression ')' statement {
      CheckBoolean(c, @1, $3->type);
      $$ = c.tree.addIfSelection($3, $5, nullptr, @1);
    }
  | IF '(' expression ')' statement ELSE statement {
      CheckBoolean(c, @1, $3->type);
      $$ = c.tree.addIfSelection($3, $5, $7, @1);
    }
  | WHILE '(' open_scope enter_loop condition ')' statement_no_new_scope close_scope {
      --c.loopNestingLevel;
      $$ = c.tree.addLoop($5, $7, nullptr, true, @1);
    }
  | DO enter_loop statement WHILE '(' expression ')' ';' {
      --c.loopNestingLevel;
      CheckBoolean(c, @8, $6->type);
      $$ = c.tree.addLoop($6, $3, nullptr, false, @4);
    }
  | FOR '(' open_scope enter_loop for_init_statement optional_condition ';' optional_expression ')'
    statement_no_new_scope close_scope {
      --c.loopNestingLevel;
      $$ = c.tree.addAggregate(Operator::Sequence, {$5, c.tree.addLoop($6, $10, $8, true, @1)}, @1);
    }
  | CONTINUE ';'                    { $$ = MakeJump(c, Operator::Continue, nullptr, @1); }
  | BREAK ';'                       { $$ = MakeJump(c, Operator::Break, nullptr, @1); }
  | DISCARD ';'                     { $$ = MakeJump(c, Operator::Discard, nullptr, @1); }
  | RETURN optional_expression ';'  { $$ = MakeJump(c, Operator::Return, $2, @1); }
  ;

for_init_statement
  : expression_statement
  | declaration
  ;

condition
  : expression      { CheckBoolean(c, $1->location, $1->type); }
  | fully_specified_type IDENTIFIER '=' assignment_expression   { $$ = DeclareCondition(c, *$1, {$2, @2}, $4); }
  ;

optional_condition
  : %empty    { $$ = nullptr; }
  | condition
  ;

// The shader

external_declaration
  : declaration
  | function_declarator ')' <list>{ $$ = BeginFunctionBody(c, *$1, @2); } block {
      $$ = FinishFunctionBody(c, $3, $4);
    }
  ;

translation_unit
  : %empty                                  { $$ = nullptr; }
  | translation_unit external_declaration   { $$ = c.tree.append($1, $2); }
  ;

shader
  : translation_unit    { c.treeRoot = $1; }
  ;
