// The C# binding against the native library and the virtual token, run with
// mono by dotnet_test.sh: each method reaches its C function with the
// arguments in the C order, every code but QK_OK becomes a KeyDevException
// named after it, texts go in the library's code page, the watch delegate
// outlives every reference to it, and the teardown withdraws what a test left.
//
// Usage: binding_tests.exe FOLDER   (each test a folder of its own under it)
// Environment: QK_VTOKEN_TOOL (the vtoken tool), QK_TEST_VTOKEN_LIBRARY (the
// tree's libvtoken.so).
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Text.RegularExpressions;
using System.Threading;
using QkKeyDev;

static class BindingTests
{
    const string UserPin = "123456", SoPin = "12345678";

    sealed class Failure : Exception
    {
        public Failure(string what) : base(what) { }
    }

    static void Check(bool condition, string what)
    {
        if (!condition) throw new Failure(what);
    }

    static void Equal<T>(T expected, T actual, string what)
    {
        if (!EqualityComparer<T>.Default.Equals(expected, actual))
            throw new Failure(what + ": expected " + expected + ", got " + actual);
    }

    // The exception a call throws, or a failure if it throws none.
    static E Throws<E>(Action call, string what) where E : Exception
    {
        try
        {
            call();
        }
        catch (E e)
        {
            return e;
        }
        throw new Failure(what + ": no " + typeof(E).Name);
    }

    static string NameOf(Action call) { return Throws<KeyDevException>(call, "a refusal").Name; }

    // The file store's entries in use as `vtoken dir` shows them: FileId -> "read write delete".
    static Dictionary<int, string> StoreDirectory(VirtualToken vt)
    {
        var start = new ProcessStartInfo(Environment.GetEnvironmentVariable("QK_VTOKEN_TOOL"),
                                         "--dir \"" + vt.Folder + "\" dir 0")
        {
            UseShellExecute = false,
            RedirectStandardOutput = true,
        };
        var entries = new Dictionary<int, string>();
        using (Process tool = Process.Start(start))
        {
            foreach (string line in tool.StandardOutput.ReadToEnd().Split('\n'))
            {
                string[] columns = Regex.Split(line.Trim(), @"\s{2,}");
                if (columns.Length == 8 && columns[1] == "in use")
                    entries[Convert.ToInt32(columns[2], 16)] = columns[5] + "/" + columns[6] + "/" + columns[7];
            }
            tool.WaitForExit();
            Equal(0, tool.ExitCode, "vtoken dir");
        }
        return entries;
    }

    // --- The tests, each with a fresh folder: the default token in slot 0 ----------------

    static void PulledTokenRaisesNoDeviceFromEachFunction(KeyDev k, VirtualToken vt, uint d)
    {
        // Columns: the C function each method reaches, the call.
        var calls = new Dictionary<string, Action>
        {
            { "TK_GetSerial", () => k.Serial(d) },
            { "TK_GetTotalSize", () => k.TotalSize(d) },
            { "TK_GetFreeSize", () => k.FreeSize(d) },
            { "TK_VerifyUserPin", () => k.VerifyUserPin(d, UserPin) },
            { "TK_ChangeUserPin", () => k.ChangeUserPin(d, UserPin, "654321") },
            { "TK_ReWriteUserPin", () => k.ResetUserPin(d, SoPin, "654321") },
            { "TK_VerifySOPin", () => k.VerifySoPin(d, SoPin) },
            { "TK_ChangeSOPin", () => k.ChangeSoPin(d, SoPin, "87654321") },
            { "TK_GetPinInfo", () => k.PinInfo(d) },
            { "TK_CreateFile", () => k.CreateFile(d, 1, 10) },
            { "TK_WriteFile", () => k.WriteFile(d, 1, new byte[] { 1 }) },
            { "TK_ReadFile", () => k.ReadFile(d, 1) },
            { "TK_DeleteFile", () => k.DeleteFile(d, 1) },
            { "TK_HasFileExist", () => k.FileExists(d, 1) },
            { "TK_Erase", () => k.Erase(d) },
            { "TK_CheckStructure", () => k.CheckStructure(d) },
            { "TK_RegAllCertToIE", () => k.RegisterCerts(d) },
            { "TK_RegCertToIE", () => k.RegisterCerts(d, "subject") },
            { "TK_UnRegAllCertFromIE", () => k.UnregisterCerts(d) },
            { "TK_UnRegCertFromIE", () => k.UnregisterCerts(d, "subject") },
        };
        vt.Pull(0);
        foreach (var call in calls)
        {
            var e = Throws<KeyDevException>(call.Value, call.Key);
            Equal("103 QK_E_NO_DEVICE " + call.Key, e.Code + " " + e.Name + " " + e.Function, call.Key);
        }
        Equal(0, vt.OpenHandles(), "card handles left open");
    }

    static void ExceptionCarriesCodeNameAndText(KeyDev k, VirtualToken vt, uint d)
    {
        var e = Throws<KeyDevException>(() => k.Connect(3), "an empty slot");
        Equal("102 QK_E_CONNECT TK_ConnectDev", e.Code + " " + e.Name + " " + e.Function, "the exception");
        Equal(ResultCodes.Text(102), e.Text, "its text");
        Equal("TK_ConnectDev: QK_E_CONNECT (102): " + e.Text, e.Message, "its message");
        Equal("QK_E_NO_DEVICE", NameOf(() => k.Disconnect(0)), "Disconnect(0)");
    }

    static void DeviceFunctionsTellWhatTheTokenHolds(KeyDev k, VirtualToken vt, uint d)
    {
        Equal("0", string.Join(",", k.Slots()), "slots");
        uint second = vt.Plug(2);
        Equal("0,2", string.Join(",", k.Slots()), "slots after a plug");
        Equal(2, k.EnumDevices(), "the count");
        Equal(second, k.Connect(2), "the plugged token's DeviceId");
        Equal(vt.Serial(0), k.Serial(d), "the serial");
        Check(!k.Serial(d).StartsWith("514B"), "an identity of its own");
        k.CreateFile(d, 6, 10); // the store itself is made first
        uint free = k.FreeSize(d);
        k.CreateFile(d, 7, 100);
        Equal(free - 230, k.FreeSize(d), "a new file costs its size + 130");
        Check(k.TotalSize(d) > 0, "a total size");
        k.ClearSecureChannelCache();
    }

    static void CreateFileStoresTheConditionsGivenByName(KeyDev k, VirtualToken vt, uint d)
    {
        // The C function takes delete, read, write: three different conditions show each lands.
        k.CreateFile(d, 0x42, 40, read: Access.UserPin, write: Access.SoPin, delete: Access.Free);
        k.CreateFile(d, 0x43, 40, Access.SoPin, Access.Free, Access.UserPin);
        var entries = StoreDirectory(vt);
        Equal("user PIN/SO PIN/free", entries[0x42], "file 0x42's read/write/delete");
        Equal("SO PIN/free/user PIN", entries[0x43], "file 0x43's read/write/delete");
        Equal("QK_E_PIN_REQUIRED", NameOf(() => k.ReadFile(d, 0x42)), "read without the user PIN");
        Equal("QK_E_PIN_REQUIRED", NameOf(() => k.DeleteFile(d, 0x43)), "delete without the user PIN");
        k.VerifyUserPin(d, UserPin);
        Equal(0, k.ReadFile(d, 0x42).Length, "an empty file");
        Equal("QK_E_PIN_REQUIRED", NameOf(() => k.WriteFile(d, 0x42, new byte[] { 1 })), "write without the SO PIN");
        k.VerifySoPin(d, SoPin);
        k.WriteFile(d, 0x42, new byte[] { 1 });
        k.DeleteFile(d, 0x43);
        Equal("QK_E_ACCESS_CONDITION", NameOf(() => k.CreateFile(d, 0x44, 1, (Access)3)), "a condition above 2");
    }

    static void ReadFileGivesBackWhatWriteFileWrote(KeyDev k, VirtualToken vt, uint d)
    {
        k.CreateFile(d, 0x10, 300); // holds up to 300 + 128 bytes
        foreach (int length in new[] { 0, 1, 127, 128, 129, 300, 428 })
        {
            byte[] content = Enumerable.Range(0, length).Select(i => (byte)(i * 7 + length)).ToArray();
            k.WriteFile(d, 0x10, content);
            Check(content.SequenceEqual(k.ReadFile(d, 0x10)), length + " bytes come back");
        }
        Equal("QK_E_WRITE_FILE", NameOf(() => k.WriteFile(d, 0x10, new byte[429])), "past the capacity");
        Equal(428, k.ReadFile(d, 0x10).Length, "the content before the refusal");
    }

    static void FileExistsTellsAbsenceAndFailureAlike(KeyDev k, VirtualToken vt, uint d)
    {
        k.CreateFile(d, 0x20, 10);
        Check(k.FileExists(d, 0x20) && !k.FileExists(d, 0x21), "present and absent");
        vt.ClearFaults();
        vt.FailCommand(5, 0x6581); // the selection after the lookup and the reset
        Check(!k.FileExists(d, 0x20), "a failed command looks like absence");
        Check(k.FileExists(d, 0x20), "and the next call sees the file");
        Equal("QK_E_FILE_ID", NameOf(() => k.FileExists(d, 0x10000)), "a FileId above 65535");
    }

    static void PinsAreVerifiedChangedAndReset(KeyDev k, VirtualToken vt, uint d)
    {
        Equal("QK_E_VERIFY_USER_PIN", NameOf(() => k.VerifyUserPin(d, "000000")), "a wrong PIN");
        Equal(vt.PinTries(0).Max - 1, vt.PinTries(0).Left, "a try spent");
        Equal("QK_E_USER_PIN_LENGTH", NameOf(() => k.VerifyUserPin(d, "1")), "a short PIN");
        Equal("QK_E_USER_PIN_LENGTH", NameOf(() => k.VerifyUserPin(d, null)), "no PIN");
        k.ChangeUserPin(d, UserPin, "654321");
        k.VerifyUserPin(d, "654321");
        Equal("QK_E_CHANGE_USER_PIN", NameOf(() => k.ChangeUserPin(d, UserPin, "111111")), "a wrong old PIN");
        vt.BlockPin(0);
        Equal("QK_E_REWRITE_USER_PIN", NameOf(() => k.ResetUserPin(d, "00000000", "111111")), "a wrong SO PIN");
        k.ResetUserPin(d, SoPin, "111111");
        k.VerifyUserPin(d, "111111");
        Equal("QK_E_SO_PIN_LENGTH", NameOf(() => k.VerifySoPin(d, "")), "an empty SO PIN");
        Equal("QK_E_VERIFY_SO_PIN", NameOf(() => k.VerifySoPin(d, "00000000")), "a wrong SO PIN");
        k.ChangeSoPin(d, SoPin, "87654321");
        k.VerifySoPin(d, "87654321");
        Equal("QK_E_CHANGE_SO_PIN", NameOf(() => k.ChangeSoPin(d, SoPin, "1")), "a wrong old SO PIN");
        // The virtual token keeps the retry limits where TK_GetPinInfo reads kinds 0 and 1.
        vt.SetPinMaxTries(0, 3, Pin.User);
        vt.SetPinMaxTries(0, 7, Pin.So);
        PinInfo info = k.PinInfo(d);
        Equal("3 7", info.Kind0 + " " + info.Kind1, "kind 0 and kind 1");
    }

    static void TextsGoInTheLibraryCodePage(KeyDev k, VirtualToken vt, uint d)
    {
        vt.Personalise(0, "\u20acuro12", SoPin); // the euro sign is 0x80 in Windows-1252
        k.VerifyUserPin(d, "\u20acuro12");
        Equal(new byte[] { 0x80, (byte)'u', 0 }.Length, LibraryText.Encode("\u20acu", "text").Length, "one byte each");
        Equal(0x80, (int)LibraryText.Encode("\u20acu", "text")[0], "the euro sign's byte");
        vt.ClearLog();
        Throws<ArgumentException>(() => k.VerifyUserPin(d, "123\u0000456"), "a NUL");
        Throws<ArgumentException>(() => k.VerifyUserPin(d, "\u65e5\u672c\u8a9e"), "characters outside Windows-1252");
        Equal(0, vt.Log().Length, "nothing reached the library");
    }

    static void CertificatesAreRegisteredAndWithdrawn(KeyDev k, VirtualToken vt, uint d)
    {
        k.RegisterCerts(d);
        k.RegisterCerts(d, "nobody");
        k.UnregisterCerts(d, "nobody"); // by subject the records stay
        k.UnregisterCerts(d);
        Equal("QK_E_UNREGISTER_CERTS", NameOf(() => k.UnregisterCerts(d)), "nothing left to withdraw");
        vt.FailDeviceName();
        Equal("QK_E_REGISTER_CERTS", NameOf(() => k.RegisterCerts(d)), "no device name");
    }

    static void WatchDelegateLivesOnWithoutReferences(KeyDev k, VirtualToken vt, uint d)
    {
        var told = new Queue<ReaderChange>();
        var signal = new AutoResetEvent(false);
        Action<ReaderChange> note = change =>
        {
            lock (told) told.Enqueue(change);
            signal.Set();
        };
        k.Watch(note);
        GC.Collect();
        GC.WaitForPendingFinalizers();
        vt.Pull(0);
        Check(signal.WaitOne(5000), "a change within 5 s");
        k.Watch(note);
        GC.Collect();
        vt.Replug(0);
        Check(signal.WaitOne(5000), "a second change within 5 s");
        lock (told) Equal("Removed,Added", string.Join(",", told), "the changes told");
    }

    static void VirtualTokenControls(KeyDev k, VirtualToken vt, uint d)
    {
        uint second = vt.Plug(1);
        var duplicate = Throws<VirtualTokenException>(() => vt.Plug(2, second), "a duplicate DeviceId");
        Equal("-14 VT_ERR_DUPLICATE_ID VtPlugNewToken", duplicate.Result + " " + duplicate.Name + " " + duplicate.Function,
              "the exception");
        Check(duplicate.Problem.Length > 0, "the problem told");
        Equal("VT_ERR_ARGUMENT", Throws<VirtualTokenException>(() => vt.Pull(4), "slot 4").Name, "slot 4");
        vt.Pull(0);
        Check(!vt.Present(0), "pulled");
        vt.Replug(0, 3);
        Equal(d, k.Connect(3), "plugged back into slot 3");
        vt.Remove(1);
        Equal("3", string.Join(",", vt.Slots()), "the slots");
        Equal("VT_ERR_NO_TOKEN", Throws<VirtualTokenException>(() => vt.Pull(1), "an empty slot").Name, "empty");
        vt.ClearFaults();
        k.Serial(d);
        uint commands = vt.CommandCount();
        vt.ClearFaults();
        vt.FailCommandResult(commands, -5);
        Equal("QK_E_GET_SERIAL", NameOf(() => k.Serial(d)), "the last command failed");
        vt.ClearFaults();
        vt.PullAtCommand(4); // the lookup's open of slot 3, after the three empty slots
        Equal("QK_E_NO_DEVICE", NameOf(() => k.Serial(d)), "pulled at the lookup");
        Check(!vt.Present(3), "pulled by the fault");
        vt.Replug(3);
        Check(vt.Log().Any(line => line.StartsWith("CosOpen")), "the log");
        vt.PutContainer(3, "binding test", new byte[] { 0x30, 0x03, 0x02, 0x01, 0x01 });
        byte[] certificate = vt.ReadTokenFile(3, "AD01/DF11/EF01");
        Equal("00-05-30-03-02-01-01", BitConverter.ToString(certificate, 0, 7), "the certificate file");
        k.CreateFile(d, 0x12, 20);
        k.WriteFile(d, 0x12, new byte[] { 1 });
        vt.FailWrites(0, image: false, journal: true);
        Equal("QK_E_WRITE_FILE", NameOf(() => k.WriteFile(d, 0x12, new byte[] { 2 })), "a full disk");
        vt.FailWrites(0, false, false);
        Equal("01", BitConverter.ToString(k.ReadFile(d, 0x12)), "the content before the full disk");
        Equal(0, vt.OpenHandles(), "card handles left open");
    }

    static void WithdrawLeavesNothingOfWhatATestPublished(KeyDev k, VirtualToken vt, uint d)
    {
        k.RegisterCerts(d);
        vt.Pull(0);
        vt.FailCommand(1, 0x6581);
        vt.RefuseAuthenticate();
        vt.Withdraw(k);
        Check(vt.Present(0), "plugged back");
        Equal("QK_E_UNREGISTER_CERTS", NameOf(() => k.UnregisterCerts(d)), "nothing left published");
        using (VirtualToken.StoreTurn()) { } // natively always free
    }

    static void SecondVirtualTokenIsRefused(KeyDev k, VirtualToken vt, uint d)
    {
        string real = Environment.GetEnvironmentVariable("QK_TEST_VTOKEN_LIBRARY");
        new VirtualToken(vt.Folder, real); // the one QK_KeyDev uses, by its path
        string copy = Path.Combine(vt.Folder + "-library", "libvtoken-copy.so");
        Directory.CreateDirectory(Path.GetDirectoryName(copy));
        File.Copy(real, copy, true);
        var refused = Throws<DllNotFoundException>(() => new VirtualToken(vt.Folder, copy), "a copy");
        Check(refused.Message.Contains("not the one QK_KeyDev uses"), "told why: " + refused.Message);
    }

    static int Main(string[] args)
    {
        var tests = new Dictionary<string, Action<KeyDev, VirtualToken, uint>>
        {
            { "a_pulled_token_raises_qk_e_no_device_from_each_function", PulledTokenRaisesNoDeviceFromEachFunction },
            { "the_exception_carries_the_code_its_name_and_text", ExceptionCarriesCodeNameAndText },
            { "the_device_functions_tell_what_the_token_holds", DeviceFunctionsTellWhatTheTokenHolds },
            { "create_file_stores_the_conditions_given_by_name", CreateFileStoresTheConditionsGivenByName },
            { "read_file_gives_back_what_write_file_wrote", ReadFileGivesBackWhatWriteFileWrote },
            { "file_exists_tells_absence_and_failure_alike", FileExistsTellsAbsenceAndFailureAlike },
            { "the_pins_are_verified_changed_and_reset", PinsAreVerifiedChangedAndReset },
            { "texts_go_in_the_library_code_page", TextsGoInTheLibraryCodePage },
            { "certificates_are_registered_and_withdrawn", CertificatesAreRegisteredAndWithdrawn },
            { "the_watch_delegate_lives_on_without_references", WatchDelegateLivesOnWithoutReferences },
            { "the_virtual_token_controls", VirtualTokenControls },
            { "withdraw_leaves_nothing_of_what_a_test_published", WithdrawLeavesNothingOfWhatATestPublished },
            { "a_second_virtual_token_is_refused", SecondVirtualTokenIsRefused },
        };
        var keydev = new KeyDev();
        int failed = 0;
        foreach (var test in tests)
        {
            var vt = new VirtualToken(Path.Combine(args[0], test.Key));
            string outcome = "ok";
            try
            {
                vt.Prepare(keydev);
                int handles = vt.OpenHandles(), lists = vt.OpenReaderLists();
                try
                {
                    test.Value(keydev, vt, keydev.Connect(0));
                }
                finally
                {
                    vt.Withdraw(keydev);
                    Equal(handles, vt.OpenHandles(), "teardown: card handles");
                    Equal(lists, vt.OpenReaderLists(), "teardown: reader lists");
                }
            }
            catch (Exception e)
            {
                outcome = "FAIL " + (e is Failure ? e.Message : e.ToString());
                ++failed;
            }
            Console.WriteLine(outcome + "  " + test.Key);
        }
        Console.WriteLine(failed == 0 ? "all " + tests.Count + " tests passed" : failed + " of " + tests.Count + " failed");
        return failed == 0 ? 0 : 1;
    }
}
