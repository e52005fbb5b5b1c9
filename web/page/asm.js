// 8085 source highlighting for the editor: a label in the first column, the
// opcode after it (directives apart from instructions, so that macro names
// and new instructions still read as opcodes), then operands: strings,
// numbers, registers, operator words and names. ';' starts a comment, '!'
// a new statement.
import { StreamLanguage } from '@codemirror/language';

const directives = new Set(
  'DB DW DS ORG END EQU SET IF ELSE ENDIF INCL PAGE TITLE LIST PRINT MACRO ENDM LOCAL EXITM REPT IRP IRPC'.split(' '),
);
const registers = new Set('A B C D E H L M SP PSW'.split(' '));
const operators = new Set('MOD SHL SHR EQ NE LT GT LE GE NOT AND OR XOR HIGH LOW ON OFF NUL'.split(' '));
const word = /^[A-Za-z@_?.$#%&:\x5b-\x60\x7b-\x7e][\w@?.$#%&:\x5b-\x60\x7b-\x7e]*/;

export const asm8085 = StreamLanguage.define({
  name: 'asm8085',
  startState: () => ({ field: 'label' }),
  copyState: (s) => ({ field: s.field }),
  token(stream, state) {
    if (stream.sol()) state.field = 'label';
    if (stream.eatSpace()) {
      if (state.field === 'label') state.field = 'opcode';
      return null;
    }
    if (stream.peek() === ';') {
      stream.skipToEnd();
      return 'comment';
    }
    if (stream.eat('!')) {
      state.field = 'opcode';
      return 'separator';
    }
    if (state.field === 'label') {
      state.field = 'opcode';
      if (stream.match(word)) {
        stream.eat(':');
        return 'labelName';
      }
    }
    if (state.field === 'opcode' && stream.match(word)) {
      state.field = 'operand';
      return directives.has(stream.current().toUpperCase()) ? 'meta' : 'keyword';
    }
    state.field = 'operand';
    const q = stream.peek();
    if (q === "'" || q === '"') {
      stream.next();
      while (!stream.eol() && stream.next() !== q);
      return 'string';
    }
    if (stream.match(/^[0-9][0-9A-Fa-f]*[HhDdBbOoQq]?/)) return 'number';
    if (stream.match(word)) {
      const w = stream.current().toUpperCase();
      if (w === '$') return 'atom';
      if (registers.has(w)) return 'typeName';
      if (operators.has(w)) return 'operatorKeyword';
      return 'variableName';
    }
    stream.next();
    return 'punctuation';
  },
  languageData: { commentTokens: { line: ';' } },
});
