// TokenNotes.cs: a small application that keeps the user's note on the
// token (TokenNotes), and its tests on the virtual token (Program): each test
// gets a fresh image folder with the default token in slot 0 (user PIN
// 123456, SO PIN 12345678) and identities of its own, and its teardown
// withdraws what it published. A team would write the same tests with NUnit
// or xUnit, calling Prepare in the setup and Withdraw in the teardown.
//
//   mcs -out:TokenNotes.exe QkKeyDev.cs TokenNotes.cs         (Windows: add -platform:x86)
//   LD_LIBRARY_PATH=<prefix>/lib mono TokenNotes.exe [FOLDER]
using System;
using System.Collections.Generic;
using System.IO;
using System.Text;
using System.Threading;
using QkKeyDev;

namespace TokenNotesExample
{
    /// <summary>What the application tells its user.</summary>
    public sealed class NotesException : Exception
    {
        public string Reason { get; private set; } // "no token", "wrong PIN", "locked", "failed"

        public NotesException(string reason, string detail) : base(reason + ": " + detail) { Reason = reason; }
    }

    /// <summary>The note of the token in a slot, in one file behind the user PIN.</summary>
    public sealed class TokenNotes
    {
        public const uint NoteFile = 0x0101;
        public const uint NoteSize = 256;

        readonly KeyDev keydev;
        public uint DeviceId { get; private set; }

        public TokenNotes(KeyDev keydev, int slot = 0)
        {
            this.keydev = keydev;
            try
            {
                DeviceId = keydev.Connect(slot);
            }
            catch (KeyDevException e)
            {
                throw new NotesException("no token", e.Message);
            }
        }

        // 103 also comes when a card command fails while the library looks for
        // the token: ask the token itself whether it is still there.
        NotesException Failure(KeyDevException e)
        {
            if (e.Name == "QK_E_PIN_REQUIRED") return new NotesException("locked", e.Message);
            try
            {
                keydev.Serial(DeviceId);
            }
            catch (KeyDevException)
            {
                return new NotesException("no token", e.Message);
            }
            return new NotesException("failed", e.Message);
        }

        public void Unlock(string pin)
        {
            try
            {
                keydev.VerifyUserPin(DeviceId, pin);
            }
            catch (KeyDevException e)
            {
                if (e.Name == "QK_E_VERIFY_USER_PIN" || e.Name == "QK_E_USER_PIN_LENGTH")
                    throw new NotesException("wrong PIN", e.Message);
                throw Failure(e);
            }
        }

        public void Lock() { keydev.Disconnect(DeviceId); }

        public void Save(string text)
        {
            byte[] data = Encoding.UTF8.GetBytes(text);
            if (data.Length > NoteSize) throw new ArgumentException("a note holds " + NoteSize + " bytes");
            try
            {
                if (!keydev.FileExists(DeviceId, NoteFile))
                    keydev.CreateFile(DeviceId, NoteFile, NoteSize, read: Access.UserPin, write: Access.UserPin,
                                      delete: Access.UserPin);
                keydev.WriteFile(DeviceId, NoteFile, data);
            }
            catch (KeyDevException e)
            {
                throw Failure(e);
            }
        }

        /// <summary>The note, or null when the token holds none.</summary>
        public string Load()
        {
            try
            {
                if (!keydev.FileExists(DeviceId, NoteFile)) return null;
                return Encoding.UTF8.GetString(keydev.ReadFile(DeviceId, NoteFile));
            }
            catch (KeyDevException e)
            {
                throw Failure(e);
            }
        }
    }

    static class Program
    {
        const string UserPin = "123456", SoPin = "12345678";

        static void Check(bool condition, string what)
        {
            if (!condition) throw new Exception("check failed: " + what);
        }

        static string Refused(Action action)
        {
            try
            {
                action();
            }
            catch (NotesException e)
            {
                return e.Reason;
            }
            return "no refusal";
        }

        static void NoteIsKeptBehindTheUserPin(KeyDev keydev, VirtualToken vt)
        {
            var notes = new TokenNotes(keydev);
            Check(Refused(() => notes.Unlock("000000")) == "wrong PIN", "a wrong PIN is refused");
            notes.Unlock(UserPin);
            Check(notes.Load() == null, "a fresh token holds no note");
            notes.Save("buy milk");
            Check(notes.Load() == "buy milk", "the note comes back");
            notes.Lock();
            Check(Refused(() => notes.Load()) == "locked", "locked without the PIN");
        }

        static void PulledTokenIsToldAndTheNoteIsThereAfter(KeyDev keydev, VirtualToken vt)
        {
            var notes = new TokenNotes(keydev);
            notes.Unlock(UserPin);
            notes.Save("before the pull");
            vt.Pull(0);
            Check(Refused(() => notes.Load()) == "no token", "a pulled token is told");
            vt.Replug(0);
            Check(notes.Load() == "before the pull", "the note is there again");
        }

        static void CardErrorFailsTheSaveAndTheNextOneWorks(KeyDev keydev, VirtualToken vt)
        {
            var notes = new TokenNotes(keydev);
            notes.Unlock(UserPin);
            notes.Save("first");
            vt.ClearFaults();
            notes.Save("second");
            vt.FailCommand(vt.CommandCount(), 0x6581); // the save's last card command
            Check(Refused(() => notes.Save("third")) == "failed", "the failed save is told");
            Check(vt.OpenHandles() == 0, "no card handle left open");
            notes.Save("fourth");
            Check(notes.Load() == "fourth", "the next save works");
        }

        static void BlockedPinIsResetWithTheSoPin(KeyDev keydev, VirtualToken vt)
        {
            var notes = new TokenNotes(keydev);
            vt.BlockPin(0);
            Check(Refused(() => notes.Unlock(UserPin)) == "wrong PIN", "a blocked PIN is refused");
            keydev.ResetUserPin(notes.DeviceId, SoPin, "654321");
            notes.Unlock("654321");
            Check(vt.PinTries(0).Left > 0, "tries back after the reset");
        }

        static void WatchTellsAPulledToken(KeyDev keydev, VirtualToken vt)
        {
            var told = new ManualResetEvent(false);
            var seen = new List<ReaderChange>();
            keydev.Watch(change =>
            {
                lock (seen) seen.Add(change);
                told.Set();
            });
            vt.Pull(0);
            Check(told.WaitOne(5000), "a reader change within 5 s");
            lock (seen) Check(seen.Count == 1 && seen[0] == ReaderChange.Removed, "told that the token went");
        }

        static int Main(string[] args)
        {
            string root = args.Length > 0 ? args[0] : Path.Combine(Path.GetTempPath(), "token-notes-" + Guid.NewGuid());
            var tests = new Dictionary<string, Action<KeyDev, VirtualToken>>
            {
                { "the_note_is_kept_behind_the_user_pin", NoteIsKeptBehindTheUserPin },
                { "a_pulled_token_is_told_and_the_note_is_there_after", PulledTokenIsToldAndTheNoteIsThereAfter },
                { "a_card_error_fails_the_save_and_the_next_one_works", CardErrorFailsTheSaveAndTheNextOneWorks },
                { "a_blocked_pin_is_reset_with_the_so_pin", BlockedPinIsResetWithTheSoPin },
                { "the_watch_tells_a_pulled_token", WatchTellsAPulledToken },
            };
            var keydev = new KeyDev();
            int failed = 0;
            foreach (var test in tests)
            {
                // Each test a folder of its own; the teardown runs whatever the test did.
                var vt = new VirtualToken(Path.Combine(root, test.Key));
                string outcome = "ok";
                try
                {
                    vt.Prepare(keydev);
                    try
                    {
                        test.Value(keydev, vt);
                    }
                    finally
                    {
                        vt.Withdraw(keydev);
                        if (vt.OpenHandles() != 0) throw new Exception("teardown: a card handle was left open");
                    }
                }
                catch (Exception e)
                {
                    outcome = "FAIL " + e.Message;
                    ++failed;
                }
                Console.WriteLine(outcome + "  " + test.Key);
            }
            Console.WriteLine(failed == 0 ? "all " + tests.Count + " tests passed" : failed + " of " + tests.Count + " failed");
            return failed == 0 ? 0 : 1;
        }
    }
}
