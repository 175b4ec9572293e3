// yeargate-level.js: sets one Synchronet user's security level, for
// yeargate-apply. Run by it as
//
//     jsexec -cCTRL_DIR /usr/share/yeargate/yeargate-level.js USER_NUMBER LEVEL
//
// Both values arrive as arguments and are checked here again; neither is
// ever part of the code that runs.
load("sbbsdefs.js");

function fail(text) {
    log(LOG_ERR, "yeargate-level: " + text);
    exit(1);
}

if (argv.length !== 2) fail("usage: yeargate-level.js USER_NUMBER LEVEL");
if (!/^[0-9]{1,9}$/.test(argv[0])) fail("the user number is not a number");
if (!/^[0-9]{1,2}$/.test(argv[1])) fail("the level is not 0 to 99");

var number = parseInt(argv[0], 10);
var level = parseInt(argv[1], 10);
if (number < 1 || number > system.lastuser) fail("there is no user " + number);
var user = new User(number);
if (user.settings & USER_DELETED) fail("user " + number + " is deleted");
user.security.level = level;
