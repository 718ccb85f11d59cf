// Placeholder while the tests share no support code.
