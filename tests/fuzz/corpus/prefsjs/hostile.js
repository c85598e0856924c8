user_pref("profile", "/tmp/elsewhere");
user_pref("url", "javascript:alert(1)");
user_pref("a.b", eval("x"));
user_pref("a.b", "unterminated);
  user_pref( "c.d" ,	7 )	;	trailing
user_pref("e.f", 99999999999999999999999999);
user_pref("g.h", "\ud800");
user_pref("i.j", "x);y");
